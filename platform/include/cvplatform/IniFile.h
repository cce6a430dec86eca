#pragma once
// INI files with Windows semantics: section and key names compare case-insensitively,
// values are raw text (no quoting or escaping), the first match wins, and save() goes through
// writeFileAtomically (Paths.h) like every save of the system.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvp
{

class IniFile
{
public:
    /// Reads the file when it exists; a missing file is an empty one.
    explicit IniFile(std::string path);

    const std::string &path() const { return path_; }

    bool sectionExists(const std::string &section) const;
    bool valueExists(const std::string &section, const std::string &key) const;
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(const std::string &section) const;

    std::optional<std::string> value(const std::string &section, const std::string &key) const;
    std::string readString(const std::string &section, const std::string &key,
                           const std::string &fallback) const;
    /// Decimal or 0x-prefixed hexadecimal integer; fallback when missing or not a number.
    long long readInteger(const std::string &section, const std::string &key,
                          long long fallback) const;
    /// A real with the given decimal separator; fallback when missing or not a number.
    double readReal(const std::string &section, const std::string &key, double fallback,
                    char separator) const;
    bool readBool(const std::string &section, const std::string &key, bool fallback) const;

    void writeString(const std::string &section, const std::string &key, const std::string &value);
    void writeInteger(const std::string &section, const std::string &key, long long value);
    void writeReal(const std::string &section, const std::string &key, double value,
                   char separator);
    void writeBool(const std::string &section, const std::string &key, bool value);
    void eraseSection(const std::string &section);
    void deleteKey(const std::string &section, const std::string &key);

    /// Saves the file (writeFileAtomically); false (old file untouched) on failure.
    bool save() const;
    /// Re-reads the file from disk, dropping unsaved changes.
    void reload();

private:
    struct Entry {
        std::string key; // the whole line when verbatim
        std::string value;
        bool verbatim = false;    // a comment, blank or other line kept as it was read
        std::string_view lineEnd; // "\n" or "\r\n" (static text) as read; none for a last line
        std::string line;         // a key's line as read, until its value is written
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
        bool preamble = false; // the lines before the first section header
        std::string header;    // the header line as read (none for the preamble)
        std::string_view lineEnd;
        bool read = false; // the file had it: no blank line is added before it
    };
    const Section *findSection(const std::string &name) const;
    Section *findSection(const std::string &name);

    std::string path_;
    std::vector<Section> sections_;
    bool byteOrderMark_ = false;      // the file started with one, so it is written back
    std::string_view lineEnd_ = "\n"; // the file's first line end, for lines added to it
};

} // namespace cvp
