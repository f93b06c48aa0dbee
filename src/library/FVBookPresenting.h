#pragma once
// What the screens below the program's shell ask of it to open a book on the reading screen:
// the application delegate answers it. Main thread only.
#include <memory>

class FVBook;

class FVBookPresenting {
public:
    virtual ~FVBookPresenting() = default;
    virtual void presentBook(const std::shared_ptr<FVBook>& book, bool animated) = 0;
};
