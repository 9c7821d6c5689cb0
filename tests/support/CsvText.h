// What the tests read the poll log's CSV with: the row's time stamp checked
// against its pattern, and a row split into its fields.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

// The text has digits where the pattern has 9, '+' or '-' where it has '+',
// and the pattern's other characters as they stand.
inline bool MatchesPattern(const std::string& text, std::string_view pattern) {
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char want = pattern[i];
        const char c = text[i];
        if (want == '9' ? (c < '0' || c > '9') : want == '+' ? (c != '+' && c != '-') : c != want)
            return false;
    }
    return true;
}

// "2026-12-25T10:16:07.123+08:00": the poll log's time.
inline bool IsIsoTime(const std::string& text) {
    return MatchesPattern(text, "9999-99-99T99:99:99.999+99:99");
}

// A CSV row split into its fields (quotes undone).
inline std::vector<std::string> CsvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace TestSupport
