#pragma once
// A name resolver for the tests: the names given answer 127.0.0.1 (as a computer found on the
// local network would), every other name goes to the resolver there was. Made the default
// while it lives.
#include <string>
#include <vector>

typedef struct _GResolver GResolver;

namespace testsupport {

class MappingResolver {
public:
    explicit MappingResolver(std::vector<std::string> loopbackNames);
    ~MappingResolver();
    MappingResolver(const MappingResolver&) = delete;
    MappingResolver& operator=(const MappingResolver&) = delete;
    // How many lookups of the mapped names it answered.
    int answered() const;

private:
    GResolver* previous_ = nullptr;
    GResolver* mine_ = nullptr;
};

}  // namespace testsupport
