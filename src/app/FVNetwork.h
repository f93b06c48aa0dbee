#pragma once
// Placeholder until the real FVNetwork (request factory and reachability) is built:
// reachability comes from GIO's network monitor.
class FVNetwork {
public:
    static FVNetwork& defaultNetwork();
    bool reachable() const;
};
