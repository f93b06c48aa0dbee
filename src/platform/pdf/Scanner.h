#pragma once
// Walks the content streams of a page operator by operator. Operands gather on a stack;
// at each operator that the table names, its callback runs and may pop what it needs;
// the stack is emptied after every operator. Synchronous, on the caller's thread.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/pdf/Object.h"

namespace pdf {

class Scanner;

using OperatorCallback = void (*)(Scanner& scanner, void* info);

class OperatorTable {
public:
    void setCallback(const std::string& op, OperatorCallback callback) { callbacks_[op] = callback; }
    OperatorCallback callback(const std::string& op) const {
        auto it = callbacks_.find(op);
        return it == callbacks_.end() ? nullptr : it->second;
    }

private:
    std::map<std::string, OperatorCallback> callbacks_;
};

class Scanner {
public:
    // page is a page dictionary; info goes to every callback.
    Scanner(Object page, const OperatorTable& table, void* info);

    // Runs over all of the page's content streams; NO when they cannot be read or parsed
    // (what was scanned before the fault has been reported to the callbacks).
    bool scan();

    // The operand on top, popped when it has the asked type; NO (and nothing popped)
    // otherwise.
    bool popObject(Object& out);
    bool popString(Object& out);
    bool popArray(Object& out);
    bool popName(Object& out);
    bool popNumber(double& out);

private:
    void handle(Object object);

    Object page_;
    const OperatorTable& table_;
    void* info_;
    std::vector<Object> operands_;
};

}  // namespace pdf
