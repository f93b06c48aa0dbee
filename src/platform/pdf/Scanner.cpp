#include "Scanner.h"

#include <qpdf/QPDFPageObjectHelper.hh>

namespace pdf {

class ScannerCallbacks : public QPDFObjectHandle::ParserCallbacks {
public:
    explicit ScannerCallbacks(Scanner& scanner) : scanner_(scanner) {}
    void handleObject(QPDFObjectHandle object) override { scanner_.handle(std::move(object)); }
    void handleEOF() override {}

private:
    Scanner& scanner_;
};

Scanner::Scanner(Object page, const OperatorTable& table, void* info)
    : page_(std::move(page)), table_(table), info_(info) {}

bool Scanner::scan() {
    if (!page_.isDictionary()) return false;
    operands_.clear();
    ScannerCallbacks callbacks(*this);
    try {
        QPDFPageObjectHelper(page_.handle()).parseContents(&callbacks);
    } catch (...) {
        return false;
    }
    return true;
}

void Scanner::handle(QPDFObjectHandle object) {
    if (!object.isOperator()) {
        // A content stream with no operators at all would only grow the stack.
        if (operands_.size() < 4096) operands_.emplace_back(std::move(object));
        return;
    }
    if (OperatorCallback callback = table_.callback(object.getOperatorValue())) callback(*this, info_);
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

bool Scanner::popNumber(double& out) {
    if (operands_.empty() || !operands_.back().isNumber()) return false;
    out = *operands_.back().number();
    operands_.pop_back();
    return true;
}

}  // namespace pdf
