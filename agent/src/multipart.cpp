/*
 * Reads multipart/form-data bodies. formBoundary checks the content type and takes its boundary
 * parameter. parseForm walks the body from delimiter to delimiter and reads each part's
 * Content-Disposition for its field and file name. Both throw MultipartError with a reason
 * whenever the layout departs from the format. Each part's data is a view into the body, so the
 * body must outlive the parts.
 */
#include "multipart.h"

#include <algorithm>
#include <cctype>

namespace fcc::agent {
namespace {

// Compares byte by byte, ignoring ASCII case; different lengths never match.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Only spaces and tabs are trimmed, never line ends.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The parameters of a header value "type; a=b; c="d"": name -> value.
// A quoted value may hold ';' and backslash-escaped characters.
std::vector<std::pair<std::string, std::string>> headerParameters(std::string_view value, std::string_view& first) {
    std::vector<std::pair<std::string, std::string>> params;
    std::size_t pos = value.find(';');
    // first gets the text before the first ';', e.g. "form-data" from "form-data; name=\"a\"".
    // With no ';' it gets the whole value and the loop does not run.
    first = trim(value.substr(0, pos));
    while (pos != std::string_view::npos && pos < value.size()) {
        ++pos;
        const std::size_t equals = value.find('=', pos);
        // A parameter without '=' ends the parsing; it and everything after it are dropped.
        if (equals == std::string_view::npos) break;
        std::string name(trim(value.substr(pos, equals - pos)));
        // Names are lowered so that "Boundary" or "NAME" are found by the lower-case lookups.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::size_t at = equals + 1;
        while (at < value.size() && value[at] == ' ') ++at;
        std::string text;
        if (at < value.size() && value[at] == '"') {
            ++at;
            bool closed = false;
            for (; at < value.size(); ++at) {
                // A backslash takes the next character literally: "a\"b" gives a"b. A backslash as
                // the last character escapes nothing and leaves the quote unclosed.
                if (value[at] == '\\' && at + 1 < value.size()) {
                    text += value[++at];
                } else if (value[at] == '"') {
                    closed = true;
                    ++at;
                    break;
                } else {
                    text += value[at];
                }
            }
            if (!closed) throw MultipartError("unterminated quoted parameter '" + name + "'");
            // Text between the closing quote and the next ';' is ignored.
            pos = value.find(';', at);
        } else {
            pos = value.find(';', at);
            text = std::string(trim(value.substr(at, pos == std::string_view::npos ? std::string_view::npos : pos - at)));
        }
        params.emplace_back(std::move(name), std::move(text));
    }
    return params;
}

// When a parameter repeats, the first one wins.
const std::string* parameter(const std::vector<std::pair<std::string, std::string>>& params, std::string_view name) {
    for (const auto& [key, value] : params)
        if (key == name) return &value;
    return nullptr;
}

}  // namespace

std::string formBoundary(std::string_view contentType) {
    std::string_view type;
    const auto params = headerParameters(contentType, type);
    if (!equalsIgnoringCase(type, "multipart/form-data"))
        throw MultipartError(std::string("the body must be multipart/form-data, not '").append(type).append("'"));
    const std::string* boundary = parameter(params, "boundary");
    // The boundary must be 1 to 70 characters long.
    if (boundary == nullptr || boundary->empty() || boundary->size() > 70)
        throw MultipartError("the multipart/form-data content type has no usable boundary");
    return *boundary;
}

std::vector<FormPart> parseForm(std::string_view body, std::string_view boundary) {
    // For the boundary "xyz", delimiter is "--xyz" and separator is "\r\n--xyz", the form every
    // later delimiter takes.
    const std::string delimiter = std::string("--").append(boundary);
    const std::string separator = "\r\n" + delimiter;
    // The first delimiter may follow a preamble; it starts the body or a line.
    std::size_t pos = 0;
    // Whichever branch runs, pos ends at the start of the first delimiter, which the next step
    // skips.
    if (body.substr(0, delimiter.size()) != delimiter) {
        pos = body.find(separator);
        if (pos == std::string_view::npos) throw MultipartError("the body holds no part (boundary not found)");
        pos += 2;
    }
    pos += delimiter.size();

    std::vector<FormPart> parts;
    for (;;) {
        // A "--" right after a delimiter closes the body; anything after it is not read.
        if (body.substr(pos, 2) == "--") {
            if (parts.empty()) throw MultipartError("the body holds no part");
            return parts;
        }
        // Transport padding after a delimiter is allowed before its line end.
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
        if (body.substr(pos, 2) != "\r\n") throw MultipartError("a boundary line is not followed by a line end");
        pos += 2;
        // Checked before each new part is read, so 16 parts pass and the 17th is refused.
        if (parts.size() == kMaxFormParts) throw MultipartError("the body has more than " + std::to_string(kMaxFormParts) + " parts");

        const std::size_t headersEnd = body.find("\r\n\r\n", pos);
        const std::size_t next = body.find(separator, pos);
        // The part's data ends at the next CRLF delimiter; without one the part cannot end.
        if (next == std::string_view::npos) throw MultipartError("the body ends inside a part (closing boundary missing)");
        FormPart part;
        bool disposition = false;
        // A blank line at once means no headers; such a part has no disposition and fails the name
        // check below.
        if (body.substr(pos, 2) == "\r\n") {
            pos += 2;  // a part without headers
        } else {
            // A blank line found beyond next belongs to a later part, not this one.
            if (headersEnd == std::string_view::npos || headersEnd > next)
                throw MultipartError("a part's headers are not closed by an empty line");
            std::string_view headers = body.substr(pos, headersEnd - pos);
            while (!headers.empty()) {
                const std::size_t lineEnd = headers.find("\r\n");
                const std::string_view line = headers.substr(0, lineEnd);
                headers = lineEnd == std::string_view::npos ? std::string_view() : headers.substr(lineEnd + 2);
                const std::size_t colon = line.find(':');
                if (colon == std::string_view::npos) throw MultipartError("a part has a header line without ':'");
                // Headers other than Content-Disposition are skipped. A later Content-Disposition
                // overwrites the name or file name it carries.
                if (!equalsIgnoringCase(trim(line.substr(0, colon)), "content-disposition")) continue;
                std::string_view kind;
                const auto params = headerParameters(line.substr(colon + 1), kind);
                if (!equalsIgnoringCase(kind, "form-data")) throw MultipartError("a part is not form-data");
                if (const std::string* name = parameter(params, "name")) part.name = *name;
                if (const std::string* file = parameter(params, "filename")) part.fileName = *file;
                disposition = true;
            }
            pos = headersEnd + 4;
        }
        if (!disposition || part.name.empty()) throw MultipartError("a part has no field name");
        if (std::any_of(parts.begin(), parts.end(), [&](const FormPart& p) { return p.name == part.name; }))
            throw MultipartError("field '" + part.name + "' is given twice");
        // The data excludes the CRLF before the next delimiter.
        part.data = body.substr(pos, next - pos);
        parts.push_back(std::move(part));
        // pos lands just after the boundary text, where the loop checks for "--" or a line end.
        pos = next + separator.size();
    }
}

}  // namespace fcc::agent
