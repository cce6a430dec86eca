/*
 * Finds and reads the reference and dark spectra files in the device folder, and stores each
 * slice's spectrum in the slice. Each SLICE element is identified by the namespace URI "index_N"
 * and holds a REF or DRK element. That element's first PixelCount child elements are read as
 * numbers with the user's decimal separator. Files are read through cvp::readFile and parsed by
 * libxml from memory; the document is freed by the Document owner. TakeSpectrumOfLastResult makes
 * the last result the new reference or dark spectrum and builds the error message if the engine
 * could not store it.
 */
#include "RefDarkFile.h"

#include "FileWriteError.h"
#include "ObjectCamera.h"

#include <cvplatform/Locale.h>
#include <cvplatform/Paths.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QString>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

namespace nox
{

namespace
{

// Never a DTD or entity from outside, never the network; entity references stay unexpanded
// and so never read as numbers.
constexpr int ParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

struct DocumentFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using Document = std::unique_ptr<xmlDoc, DocumentFree>;

bool named(const xmlNode *node, const char *name)
{
    // Text, comment and other node kinds never match, whatever their name.
    return node->type == XML_ELEMENT_NODE &&
           xmlStrcmp(node->name, reinterpret_cast<const xmlChar *>(name)) == 0;
}

const char *namespaceOf(const xmlNode *node)
{
    // The namespace URI, not its prefix, so any prefix bound to "index_3" matches.
    return node->ns == nullptr ? nullptr : reinterpret_cast<const char *>(node->ns->href);
}

std::vector<const xmlNode *> childElements(const xmlNode *parent)
{
    std::vector<const xmlNode *> children;
    for (const xmlNode *child = parent->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE) children.push_back(child);
    return children;
}

const xmlNode *findSlice(const xmlNode *root, int32_t n)
{
    // Example: slice 3 is looked for under the URI "index_3"; the first matching SLICE wins.
    const std::string href = "index_" + std::to_string(n);
    for (const xmlNode *child : childElements(root)) {
        const char *ns = namespaceOf(child);
        if (named(child, "SLICE") && ns != nullptr && href == ns) return child;
    }
    return nullptr;
}

// Elements inside a SLICE share its namespace.
const xmlNode *findChild(const xmlNode *parent, const char *name)
{
    for (const xmlNode *child : childElements(parent)) {
        const char *a = namespaceOf(child);
        const char *b = namespaceOf(parent);
        // Matches when neither has a namespace or both URIs are equal strings.
        const bool sameNamespace =
            (a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && std::string(a) == b);
        if (named(child, name) && sameNamespace) return child;
    }
    return nullptr;
}

// Plain text only: an element holding anything else is not a number.
std::optional<double> readReal(const xmlNode *element, char separator)
{
    std::string text;
    for (const xmlNode *node = element->children; node != nullptr; node = node->next) {
        if (node->type != XML_TEXT_NODE) return std::nullopt;
        // Adjacent text nodes are joined before parsing.
        text += reinterpret_cast<const char *>(node->content);
    }
    return cvp::parseReal(text, separator);
}

std::optional<std::vector<double>> readValues(const xmlNode *holder, int32_t count, char separator)
{
    const auto children = childElements(holder);
    // Too few children fail the whole slice; children beyond `count` are ignored. A count of 0
    // gives an empty list.
    if (count < 0 || children.size() < static_cast<std::size_t>(count)) return std::nullopt;
    std::vector<double> values;
    for (int32_t j = 0; j < count; ++j) {
        // Children are taken by position; their element names are not checked.
        const auto value = readReal(children[static_cast<std::size_t>(j)], separator);
        if (!value) return std::nullopt;
        values.push_back(*value);
    }
    return values;
}

// Read by the system's one rule for whole files (regular, bounded), then parsed.
Document parse(const std::string &path)
{
    std::string text;
    if (!cvp::readFile(path, text)) return nullptr;
    // A parse failure yields null, which ReadSliceSpectra treats as an unreadable file.
    return Document(xmlReadMemory(text.data(), static_cast<int>(text.size()), path.c_str(), nullptr,
                                  ParseOptions));
}

} // namespace

const char *RefDarkFileName(RefDarkKind kind)
{
    return kind == RefDarkKind::Reference ? "ref.xml" : "drk.xml";
}

std::optional<std::string> FindFileIgnoringCase(const std::string &folder, const std::string &name)
{
    std::error_code error;
    std::vector<std::string> matches;
    // Opening errors go to `error` instead of throwing.
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string found = entry.path().filename().string();
        const bool same = QString::fromStdString(found).compare(QString::fromStdString(name),
                                                                Qt::CaseInsensitive) == 0;
        if (same && entry.is_regular_file(error)) matches.push_back(found);
    }
    if (matches.empty()) return std::nullopt;
    // Sorting keeps the choice stable when several names differ only in case. Example: for
    // "ref.xml" with "REF.XML" and "Ref.xml" present, "REF.XML" sorts first and is taken.
    std::sort(matches.begin(), matches.end());
    const auto exact = std::find(matches.begin(), matches.end(), name);
    // Assumes `folder` ends in '/', which SetDataPath ensures for DataPath.
    return folder + (exact != matches.end() ? *exact : matches.front());
}

std::optional<std::vector<SliceSpectrum>> ReadSliceSpectra(const std::string &path,
                                                           RefDarkKind kind,
                                                           std::span<const int32_t> pixelCounts,
                                                           char separator)
{
    const Document doc = parse(path);
    const xmlNode *root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (root == nullptr) return std::nullopt;
    const char *holderName = kind == RefDarkKind::Reference ? "REF" : "DRK";
    std::vector<SliceSpectrum> spectra;
    for (std::size_t i = 0; i < pixelCounts.size(); ++i) {
        const auto sliceNo = static_cast<int32_t>(i + 1);
        const xmlNode *slice = findSlice(root, sliceNo);
        // A missing SLICE is skipped, but a SLICE without its REF/DRK element or with a bad value
        // fails the whole file.
        if (slice == nullptr) continue;
        const xmlNode *holder = findChild(slice, holderName);
        if (holder == nullptr) return std::nullopt;
        auto values = readValues(holder, pixelCounts[i], separator);
        if (!values) return std::nullopt;
        spectra.push_back({sliceNo, std::move(*values)});
    }
    return spectra;
}

int32_t LoadSliceSpectra(TCamera &camera, RefDarkKind kind, char separator)
{
    // 0 means there was nothing to load; -1 is kept for a file that exists but cannot be read.
    if (camera.SliceCount() == 0 || camera.DataPath().empty()) return 0;
    const auto path = FindFileIgnoringCase(camera.DataPath(), RefDarkFileName(kind));
    if (!path) return 0;
    std::vector<int32_t> pixelCounts;
    for (int32_t k = 1; k <= camera.SliceCount(); ++k)
        pixelCounts.push_back(camera.Slice(k) == nullptr ? 0 : camera.Slice(k)->PixelCount());
    const auto spectra = ReadSliceSpectra(*path, kind, pixelCounts, separator);
    if (!spectra) return -1;
    for (const SliceSpectrum &spectrum : *spectra) {
        TCCDDataArray data{};
        // At most PixelCount values are copied; the rest of the array stays zero.
        std::copy(spectrum.Values.begin(), spectrum.Values.end(), data);
        TCCDSlice *slice = camera.Slice(spectrum.SliceNo);
        if (kind == RefDarkKind::Reference)
            slice->SetRefData(data);
        else
            slice->SetDarkData(data);
    }
    // The number of slices whose spectrum was loaded.
    return static_cast<int32_t>(spectra->size());
}

const char *EngineRefDarkFileName(RefDarkKind kind)
{
    return kind == RefDarkKind::Reference ? "REF.xml" : "DRK.xml";
}

// The engine answers only -1 for a file it could not write; the platform's file writer it
// writes with leaves errno telling why, which nothing on the way back changes. Cleared before,
// so that an earlier error never passes for the reason.
std::string TakeSpectrumOfLastResult(TSpectrometer &slice, RefDarkKind kind,
                                     const std::string &folder)
{
    const TOutputData &result = slice.OutputData();
    const bool reference = kind == RefDarkKind::Reference;
    errno = 0;
    const int32_t answer =
        reference ? slice.SetRefData(result.CalibData) : slice.SetDarkData(result.CCDData);
    const int error = errno;
    // An empty string means the engine accepted the spectrum.
    if (answer == 1) return {};
    return CannotWriteFileText(folder + EngineRefDarkFileName(kind), error) + "\nThe " +
           (reference ? "reference" : "dark") + " spectrum of Spectrometer_" +
           std::to_string(slice.SliceNo()) + " is used, but only until the program ends.";
}

} // namespace nox
