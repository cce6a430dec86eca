#include "CalibXml.h"

#include <cvplatform/Locale.h>
#include <cvplatform/Paths.h>

#include <libxml/parser.h>
#include <libxml/valid.h>

#include <filesystem>
#include <limits>
#include <mutex>

namespace cvvelda::xml
{

namespace
{

// No option that loads a DTD or an entity (DTDLOAD, DTDVALID, NOENT, XINCLUDE): validation
// runs afterwards, on the internal subset only.
constexpr int ParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

const xmlChar *toXml(const char *text)
{
    return reinterpret_cast<const xmlChar *>(text);
}
const char *fromXml(const xmlChar *text)
{
    return reinterpret_cast<const char *>(text);
}

// Text as a zero-terminated xmlChar string.
struct XmlText {
    explicit XmlText(std::string_view text) : value(text) {}
    const xmlChar *get() const { return toXml(value.c_str()); }
    std::string value;
};

// Validity messages go nowhere: a failure becomes the caller's result code.
void ignoreMessage(void *, const char *, ...) {}

bool isValidAgainstInternalSubset(xmlDoc *doc)
{
    const xmlDtd *subset = doc->intSubset;
    // xmlValidateDocument would fetch an external subset; ours never have one.
    if (subset == nullptr || subset->ExternalID != nullptr || subset->SystemID != nullptr) {
        return false;
    }
    std::unique_ptr<xmlValidCtxt, decltype(&xmlFreeValidCtxt)> context(xmlNewValidCtxt(),
                                                                       &xmlFreeValidCtxt);
    if (!context) return false;
    context->error = &ignoreMessage;
    context->warning = &ignoreMessage;
    return xmlValidateDocument(context.get(), doc) == 1;
}

bool sameNamespace(const xmlNs *a, const xmlNs *b)
{
    if (a == nullptr || b == nullptr) return a == b;
    return xmlStrEqual(a->href, b->href) != 0;
}

bool isElementNamed(const xmlNode *node, std::string_view name)
{
    return node->type == XML_ELEMENT_NODE && std::string_view(fromXml(node->name)) == name;
}

xmlNode *newElement(xmlNode *parent, std::string_view name, std::string_view text)
{
    xmlNode *node = xmlNewDocNode(parent->doc, parent->ns, XmlText(name).get(), nullptr);
    if (!text.empty())
        xmlNodeAddContentLen(node, toXml(text.data()), static_cast<int>(text.size()));
    return node;
}

// Element text made of text nodes only; entity references and other content are refused.
std::optional<std::string> plainText(const xmlNode *element)
{
    if (element == nullptr) return std::string(); // a missing element reads as empty
    std::string text;
    for (const xmlNode *child = element->children; child != nullptr; child = child->next) {
        if (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE) {
            return std::nullopt;
        }
        if (child->content != nullptr) text += fromXml(child->content);
    }
    return text;
}

} // namespace

bool FileExists(const std::string &path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

Document ParseFile(const std::string &path, ParseMode mode)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });

    std::string contents;
    if (!cvp::readFile(path, contents) || contents.size() > std::numeric_limits<int>::max()) {
        return nullptr;
    }
    Document doc(xmlReadMemory(contents.data(), static_cast<int>(contents.size()), nullptr, nullptr,
                               ParseOptions));
    if (!doc || xmlDocGetRootElement(doc.get()) == nullptr) return nullptr;
    if (mode == ParseMode::Validating && !isValidAgainstInternalSubset(doc.get())) return nullptr;
    return doc;
}

bool SaveFile(xmlDoc *doc, const std::string &path)
{
    xmlChar *buffer = nullptr;
    int size = 0;
    xmlDocDumpFormatMemory(doc, &buffer, &size, 1);
    if (buffer == nullptr) return false;
    std::string text;
    text.reserve(static_cast<size_t>(size) + static_cast<size_t>(size) / 16);
    for (const char c : std::string_view(fromXml(buffer), static_cast<size_t>(size))) {
        if (c == '\n') text += '\r';
        text += c;
    }
    xmlFree(buffer);
    return cvp::writeFileAtomically(path, text);
}

std::vector<std::string> NewDocumentLines(std::string_view rootName,
                                          std::optional<int32_t> sliceNum)
{
    Document doc(xmlNewDoc(toXml("1.0")));
    xmlNode *root = xmlNewDocNode(doc.get(), nullptr, XmlText(rootName).get(), nullptr);
    xmlDocSetRootElement(doc.get(), root);
    if (sliceNum) AppendChild(root, "SLICENUM", FormatInteger(*sliceNum));

    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), &xmlBufferFree);
    xmlNodeDump(buffer.get(), doc.get(), root, 0, 1);
    std::vector<std::string> lines;
    std::string_view text(fromXml(xmlBufferContent(buffer.get())),
                          static_cast<size_t>(xmlBufferLength(buffer.get())));
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

xmlNode *Root(xmlDoc *doc)
{
    return xmlDocGetRootElement(doc);
}

std::vector<xmlNode *> ChildElements(const xmlNode *parent)
{
    std::vector<xmlNode *> elements;
    for (xmlNode *child = parent->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) elements.push_back(child);
    }
    return elements;
}

xmlNode *FindChild(const xmlNode *parent, std::string_view name)
{
    for (xmlNode *child = parent->children; child != nullptr; child = child->next) {
        if (isElementNamed(child, name) && sameNamespace(child->ns, parent->ns)) return child;
    }
    return nullptr;
}

xmlNode *FindSlice(const xmlNode *root, int32_t n)
{
    const std::string href = "index_" + FormatInteger(n);
    for (xmlNode *child = root->children; child != nullptr; child = child->next) {
        if (isElementNamed(child, "SLICE") && child->ns != nullptr &&
            std::string_view(fromXml(child->ns->href)) == href) {
            return child;
        }
    }
    return nullptr;
}

xmlNode *AppendSlice(xmlNode *root, int32_t n)
{
    xmlNode *slice = xmlNewDocNode(root->doc, nullptr, toXml("SLICE"), nullptr);
    xmlNs *ns = xmlNewNs(slice, XmlText("index_" + FormatInteger(n)).get(), nullptr);
    xmlSetNs(slice, ns);
    return xmlAddChild(root, slice);
}

xmlNode *AppendChild(xmlNode *parent, std::string_view name, std::string_view text)
{
    return xmlAddChild(parent, newElement(parent, name, text));
}

xmlNode *InsertChild(xmlNode *parent, size_t position, std::string_view name, std::string_view text)
{
    const std::vector<xmlNode *> elements = ChildElements(parent);
    if (position >= elements.size()) return AppendChild(parent, name, text);
    return xmlAddPrevSibling(elements[position], newElement(parent, name, text));
}

void RemoveChildren(xmlNode *node)
{
    while (xmlNode *child = node->children) {
        xmlUnlinkNode(child);
        xmlFreeNode(child);
    }
}

void SetText(xmlNode *element, std::string_view text)
{
    RemoveChildren(element);
    xmlNodeAddContentLen(element, toXml(text.data()), static_cast<int>(text.size()));
}

std::optional<int32_t> ReadInteger(const xmlNode *element)
{
    const std::optional<std::string> text = plainText(element);
    if (!text) return std::nullopt;
    const std::optional<long long> value = cvp::parseInteger(*text);
    if (!value || *value < std::numeric_limits<int32_t>::min() ||
        *value > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(*value);
}

std::optional<double> ReadReal(const xmlNode *element, char separator)
{
    const std::optional<std::string> text = plainText(element);
    if (!text) return std::nullopt;
    return cvp::parseReal(*text, separator);
}

std::string FormatInteger(int64_t value)
{
    return std::to_string(value);
}

std::string FormatReal(double value, char separator)
{
    return cvp::formatGeneral(value, separator, 15);
}

} // namespace cvvelda::xml
