#pragma once
// Reads JSON values from bytes. Every reader answers false on failure, puts the scan location
// back where it began, fills the error when one is asked for and leaves the value untouched.
// Objects become dictionaries, arrays arrays, every number a double, and null a null value.
#include <memory>
#include <string>

#include "CDataScanner.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"

class CJSONScanner : public CDataScanner {
public:
    static constexpr const char* ErrorDomain = "CJSONScannerErrorDomain";
    // Containers nest at most this deep, the outermost included: deeper input fails rather
    // than exhausting the stack.
    static constexpr int MaximumDepth = 512;

    static std::unique_ptr<CJSONScanner> scannerWithData(std::string data);
    // UTF-16 and UTF-32 of either byte order (told by the zero bytes among the first four)
    // are turned into UTF-8 first; anything else is scanned as it is.
    void setData(std::string data) override;

    bool scanJSONObject(core::Value* value, core::Error* error);
    bool scanJSONDictionary(core::Value* value, core::Error* error);
    bool scanJSONArray(core::Value* value, core::Error* error);
    bool scanJSONStringConstant(core::Value* value, core::Error* error);
    bool scanJSONNumberConstant(core::Value* value, core::Error* error);

    static core::Error errorWithCode(int code);

private:
    bool fail(std::size_t start, int code, core::Error* error);
    int depth_ = 0;
};
