#pragma once
// Reading and writing the calibration files through libxml2.
//
// A file is never allowed to pull in anything from outside: no external DTD, no external
// entity, no network. Validation uses the internal subset only, and element text that holds
// entity references is not a number.

#include <cvplatform/Paths.h>

#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvvelda::xml
{

/// A regular file of that name exists (an empty name never does).
bool FileExists(const std::string &path);

enum class ParseMode {
    Validating, // the document must be valid against its own internal subset
    Plain       // well-formed is enough
};

struct DocumentFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using Document = std::unique_ptr<xmlDoc, DocumentFree>;

/// Files above this size are refused before they are parsed: the system's one limit.
inline constexpr uintmax_t MaxFileSize = cvp::MaxReadFileSize;

/// Parses a file; null when it cannot be read, is larger than MaxFileSize, is not
/// well-formed, or (validating) names an external DTD, is not valid against its internal
/// subset or raised a validity error while its subset was read. libxml2 reports nothing.
Document ParseFile(const std::string &path, ParseMode mode);

/// A file opened for one change. The save rewrites only the element that changed and keeps
/// every other byte of the file; a file in another encoding is stored as UTF-8 first.
class EditableFile
{
public:
    /// Null when ParseFile would refuse the file, or its text cannot be taken as UTF-8.
    static std::unique_ptr<EditableFile> Open(const std::string &path, ParseMode mode);
    ~EditableFile();
    EditableFile(const EditableFile &) = delete;
    EditableFile &operator=(const EditableFile &) = delete;

    xmlNode *Root() const;

    /// Writes the file with `changed` in its new form: an element read from the file, or a
    /// new element whose parent was read from the file (a new element inside a new one is
    /// saved with it). New text has CR LF line ends. False, and the file as it was, when the
    /// result would not parse as the file did (or no longer validate where it did), or would
    /// grow beyond MaxFileSize.
    bool Save(const xmlNode *changed);

private:
    struct Parsed;
    explicit EditableFile(std::string path, std::unique_ptr<Parsed> parsed);

    std::string path_;
    std::unique_ptr<Parsed> parsed_;
};

/// The text of a new document: root element `rootName`, holding SLICENUM with `sliceNum`
/// when given, else empty; one entry per line.
std::vector<std::string> NewDocumentLines(std::string_view rootName,
                                          std::optional<int32_t> sliceNum);

/// Root element of a parsed document (never null for a document ParseFile returned).
xmlNode *Root(xmlDoc *doc);

/// The element children of `parent`, in document order.
std::vector<xmlNode *> ChildElements(const xmlNode *parent);

/// First child element named `name` in the namespace of `parent` (elements inside a SLICE
/// share its namespace; the root and SLICENUM have none); null when there is none.
xmlNode *FindChild(const xmlNode *parent, std::string_view name);

/// The SLICE of slice `n` among the root's children, found by name and namespace "index_<n>".
xmlNode *FindSlice(const xmlNode *root, int32_t n);

/// Appends a new SLICE for slice `n` to the root.
xmlNode *AppendSlice(xmlNode *root, int32_t n);

/// Appends a child element in the namespace of `parent`, with `text` when given.
xmlNode *AppendChild(xmlNode *parent, std::string_view name, std::string_view text = {});

/// Inserts a child element in the namespace of `parent` so that it becomes its
/// `position`-th child element (0 first), or the last one when there are fewer.
xmlNode *InsertChild(xmlNode *parent, size_t position, std::string_view name,
                     std::string_view text);

/// Removes every child node.
void RemoveChildren(xmlNode *node);

/// Replaces the content of an element with `text`.
void SetText(xmlNode *element, std::string_view text);

/// Integer text of an element (decimal, int32); nullopt for a missing element, a text that
/// is no such integer, or content other than plain text.
std::optional<int32_t> ReadInteger(const xmlNode *element);

/// Real text of an element written with `separator`; nullopt as for ReadInteger.
std::optional<double> ReadReal(const xmlNode *element, char separator);

std::string FormatInteger(int64_t value);
std::string FormatReal(double value, char separator);
/// The text FormatReal writes for `value` reads back as a number: a value that rounds
/// beyond the largest double, or is not finite, does not.
bool ReadsBack(double value, char separator);

} // namespace cvvelda::xml
