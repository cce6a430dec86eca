#include "cvplatform/IniFile.h"

#include "cvplatform/Locale.h"
#include "cvplatform/Paths.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

// File format as read: lines end in LF or CR LF; "[name]" opens a section; "key=value"
// splits at the first '='; blanks around names and values are trimmed (as Windows does).
// Written: every line read is written back as it was, with its own line end (one CR at most
// is part of it: a CR before it belongs to the text), until a write changes its value; new
// lines take the file's first line end (LF for a new file) and are written "key=value"
// without blanks, a new section after a blank line; the UTF-8 byte order mark is kept when
// the file had one. A load and a save thus keep the file's bytes.

namespace cvp
{

namespace
{

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A line break inside a name or value would split it into other entries on the next read.
std::string oneLine(std::string text)
{
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return trimmed(text);
}

// Entry is private to IniFile; a template lets this helper take it without naming it.
template <typename Entry> bool isKey(const Entry &e, std::string_view key)
{
    return !e.verbatim && sameName(e.key, key);
}

std::optional<long long> parseHex(std::string_view text)
{
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    text.remove_prefix(2);
    long long value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

} // namespace

IniFile::IniFile(std::string path) : path_(std::move(path))
{
    reload();
}

void IniFile::reload()
{
    sections_.clear();
    byteOrderMark_ = false;
    lineEnd_ = "\n";
    std::string text;
    if (!readFile(path_, text)) return;
    std::string_view rest = text;
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    // Only the first mark is one; a second is text of the first line and stays there.
    byteOrderMark_ = rest.starts_with(bom);
    if (byteOrderMark_) rest.remove_prefix(bom.size());
    const auto firstBreak = rest.find('\n');
    if (firstBreak != std::string_view::npos && firstBreak > 0 && rest[firstBreak - 1] == '\r')
        lineEnd_ = "\r\n";
    Section *current = nullptr;
    while (!rest.empty()) {
        const auto eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        // A last line without a line break keeps none, and a CR there is its text.
        std::string_view lineEnd;
        if (eol != std::string_view::npos) {
            lineEnd = line.ends_with('\r') ? "\r\n" : "\n";
            if (line.ends_with('\r')) line.remove_suffix(1);
        }
        const std::string content = trimmed(line);
        if (!content.empty() && content.front() == '[') {
            const auto close = content.find(']');
            sections_.push_back(Section{trimmed(std::string_view(content).substr(1, close - 1)),
                                        {},
                                        false,
                                        std::string(line),
                                        lineEnd,
                                        true});
            current = &sections_.back();
            continue;
        }
        if (!current) {
            sections_.push_back(Section{{}, {}, true, {}, {}, true});
            current = &sections_.back();
        }
        const auto eq = content.find('=');
        if (current->preamble || content.empty() || content.front() == ';' ||
            eq == std::string::npos) {
            current->entries.push_back(Entry{std::string(line), {}, true, lineEnd, {}});
            continue;
        }
        current->entries.push_back(Entry{trimmed(std::string_view(content).substr(0, eq)),
                                         trimmed(std::string_view(content).substr(eq + 1)), false,
                                         lineEnd, std::string(line)});
    }
}

const IniFile::Section *IniFile::findSection(const std::string &name) const
{
    auto it = std::find_if(sections_.begin(), sections_.end(),
                           [&](const Section &s) { return !s.preamble && sameName(s.name, name); });
    return it == sections_.end() ? nullptr : &*it;
}

IniFile::Section *IniFile::findSection(const std::string &name)
{
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

bool IniFile::sectionExists(const std::string &section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::valueExists(const std::string &section, const std::string &key) const
{
    return value(section, key).has_value();
}

std::vector<std::string> IniFile::sections() const
{
    std::vector<std::string> names;
    for (const Section &s : sections_) {
        if (s.preamble) continue;
        const bool seen = std::any_of(names.begin(), names.end(),
                                      [&](const std::string &n) { return sameName(n, s.name); });
        if (!seen) names.push_back(s.name);
    }
    return names;
}

std::vector<std::string> IniFile::keys(const std::string &section) const
{
    std::vector<std::string> names;
    if (const Section *s = findSection(section)) {
        for (const Entry &e : s->entries) {
            if (e.verbatim) continue;
            const bool seen = std::any_of(names.begin(), names.end(),
                                          [&](const std::string &n) { return sameName(n, e.key); });
            if (!seen) names.push_back(e.key);
        }
    }
    return names;
}

std::optional<std::string> IniFile::value(const std::string &section, const std::string &key) const
{
    const Section *s = findSection(section);
    if (!s) return std::nullopt;
    for (const Entry &e : s->entries)
        if (isKey(e, key)) return e.value;
    return std::nullopt;
}

std::string IniFile::readString(const std::string &section, const std::string &key,
                                const std::string &fallback) const
{
    return value(section, key).value_or(fallback);
}

long long IniFile::readInteger(const std::string &section, const std::string &key,
                               long long fallback) const
{
    const auto text = value(section, key);
    if (!text) return fallback;
    if (auto hex = parseHex(*text)) return *hex;
    return parseInteger(*text).value_or(fallback);
}

double IniFile::readReal(const std::string &section, const std::string &key, double fallback,
                         char separator) const
{
    const auto text = value(section, key);
    if (!text) return fallback;
    return parseReal(*text, separator).value_or(fallback);
}

bool IniFile::readBool(const std::string &section, const std::string &key, bool fallback) const
{
    return readInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::writeString(const std::string &section, const std::string &key,
                          const std::string &value)
{
    Section *s = findSection(section);
    if (!s) {
        const std::string name = oneLine(section);
        std::string header = "[";
        header.append(name).append("]");
        sections_.push_back(Section{name, {}, false, std::move(header), lineEnd_, false});
        s = &sections_.back();
    }
    for (Entry &e : s->entries) {
        if (isKey(e, key)) {
            e.value = oneLine(value);
            e.line.clear();
            return;
        }
    }
    // After the last key: comments at the end usually introduce the next section.
    auto lastKey = std::find_if(s->entries.rbegin(), s->entries.rend(),
                                [](const Entry &e) { return !e.verbatim; });
    const auto at = lastKey == s->entries.rend() ? s->entries.end() : lastKey.base();
    s->entries.insert(at, Entry{oneLine(key), oneLine(value), false, lineEnd_, {}});
}

void IniFile::writeInteger(const std::string &section, const std::string &key, long long value)
{
    writeString(section, key, std::to_string(value));
}

void IniFile::writeReal(const std::string &section, const std::string &key, double value,
                        char separator)
{
    writeString(section, key, formatGeneral(value, separator));
}

void IniFile::writeBool(const std::string &section, const std::string &key, bool value)
{
    writeString(section, key, value ? "1" : "0");
}

void IniFile::eraseSection(const std::string &section)
{
    // Every copy goes, so the section is gone for readers afterwards.
    std::erase_if(sections_,
                  [&](const Section &s) { return !s.preamble && sameName(s.name, section); });
}

void IniFile::deleteKey(const std::string &section, const std::string &key)
{
    // Duplicates go too, or a later one would take the deleted value's place.
    if (Section *s = findSection(section))
        std::erase_if(s->entries, [&](const Entry &e) { return isKey(e, key); });
}

bool IniFile::save() const
{
    std::string text;
    // Whatever follows a last line that had no line break starts a line of its own; after a
    // CR that is text, only CR LF keeps it text on the next read.
    const auto newLine = [&] {
        if (!text.empty() && text.back() != '\n')
            text += text.back() == '\r' ? std::string_view("\r\n") : lineEnd_;
    };
    for (const Section &s : sections_) {
        if (!s.preamble) {
            newLine();
            if (!s.read && !text.empty()) text += lineEnd_;
            text.append(s.header).append(s.lineEnd);
        }
        for (const Entry &e : s.entries) {
            newLine();
            if (e.verbatim) {
                text += e.key;
            } else if (!e.line.empty()) {
                text += e.line;
            } else {
                text.append(e.key).append(1, '=').append(e.value);
            }
            text += e.lineEnd;
        }
    }
    if (byteOrderMark_) text.insert(0, "\xEF\xBB\xBF");
    return writeFileAtomically(path_, text);
}

} // namespace cvp
