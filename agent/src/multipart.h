// multipart/form-data bodies as browsers and curl send them.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fcc::agent {

class MultipartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FormPart {
    std::string name;
    std::optional<std::string> fileName;  // present for a file field
    std::string_view data;                // points into the body
};

inline constexpr std::size_t kMaxFormParts = 16;

// The boundary of a "multipart/form-data; boundary=..." content type;
// throws MultipartError for any other type or a missing boundary.
std::string formBoundary(std::string_view contentType);

// Splits a body into its parts. Throws MultipartError with the reason for a
// body that does not follow the format, a part without a name, a field
// given twice, or more than kMaxFormParts parts.
std::vector<FormPart> parseForm(std::string_view body, std::string_view boundary);

}  // namespace fcc::agent
