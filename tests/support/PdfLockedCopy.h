#pragma once
// Locked copies of test PDFs, made with the qpdf tool (AES-256).
#include <string>

namespace PdfFixtures {

// Writes source encrypted with the user and owner passwords to target; false when the
// qpdf tool fails.
bool lockedCopy(const std::string& source, const std::string& target, const std::string& userPassword,
                const std::string& ownerPassword = "owner");

}  // namespace PdfFixtures
