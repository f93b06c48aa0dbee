/*
 * Turns a page's parsed objects into callback calls: handle() stacks operands until an operator
 * arrives, and the callback pulls them back through the typed pops, last operand first.
 */
#include "Scanner.h"

namespace pdf {

// The table is kept by reference, so it must outlive the scanner.
Scanner::Scanner(Object page, const OperatorTable& table, void* info)
    : page_(std::move(page)), table_(table), info_(info) {}

bool Scanner::scan() {
    if (!page_.isDictionary()) return false;
    operands_.clear();
    return page_.parseContents([this](Object object) { handle(std::move(object)); });
}

void Scanner::handle(Object object) {
    auto op = object.operatorName();
    if (!op) {
        // A content stream with no operators at all would only grow the stack.
        if (operands_.size() < 4096) operands_.emplace_back(std::move(object));
        return;
    }
    if (OperatorCallback callback = table_.callback(*op)) callback(*this, info_);
    // Runs for operators without a callback too, so their operands never reach the next one's
    // callback.
    operands_.clear();
}

bool Scanner::popObject(Object& out) {
    if (operands_.empty()) return false;
    out = std::move(operands_.back());
    operands_.pop_back();
    return true;
}

bool Scanner::popString(Object& out) {
    if (operands_.empty() || !operands_.back().isString()) return false;
    return popObject(out);
}

bool Scanner::popArray(Object& out) {
    if (operands_.empty() || !operands_.back().isArray()) return false;
    return popObject(out);
}

bool Scanner::popName(Object& out) {
    if (operands_.empty() || !operands_.back().isName()) return false;
    return popObject(out);
}

// On an empty stack or another type, out keeps the value it had.
bool Scanner::popNumber(double& out) {
    if (operands_.empty() || !operands_.back().isNumber()) return false;
    out = *operands_.back().number();
    operands_.pop_back();
    return true;
}

}  // namespace pdf
