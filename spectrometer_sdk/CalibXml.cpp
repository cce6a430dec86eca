/*
 * Reads and edits calibration XML files through libxml2 without loading any DTD, entity or network
 * resource, and without letting libxml2 print anything. Each parse runs through parseText. It
 * silences and counts libxml2's errors with QuietErrors, checks validity against the internal
 * subset only, and can record where each element's text lies in the file. EditableFile uses those
 * ranges to rewrite only the bytes of the element that changed. It then reparses the new text as a
 * whole before writing it. The free functions build, find and change elements and read or format
 * numbers.
 */
#include "CalibXml.h"

#include <cvplatform/Locale.h>
#include <cvplatform/Paths.h>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>

#include <iconv.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <mutex>
#include <unordered_map>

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

// Only the four XML whitespace characters count, so a form feed or other control character is
// neither trimmed nor treated as a name end.
bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Text as a zero-terminated xmlChar string.
struct XmlText {
    // The view is copied into an owned string so that get() has a terminator; a temporary
    // XmlText(...).get() stays valid only until the end of the full expression, which is how its
    // callers use it.
    explicit XmlText(std::string_view text) : value(text) {}
    const xmlChar *get() const { return toXml(value.c_str()); }
    std::string value;
};

// libxml2 prints its messages on stderr unless told otherwise, and this system writes no
// log: while a file is parsed, checked or written the thread's handlers go nowhere, and the
// validity errors raised on the way are counted. The host's own handlers come back after.
class QuietErrors
{
public:
    // The handlers in force are saved before they are replaced, so nested or sequential instances
    // each restore what they found, in reverse order of creation.
    QuietErrors()
        : generic_(xmlGenericError), genericContext_(xmlGenericErrorContext),
          structured_(xmlStructuredError), structuredContext_(xmlStructuredErrorContext)
    {
        xmlSetGenericErrorFunc(nullptr, &ignore);
        // The object itself is the structured handler's context, which is why copying is deleted:
        // note writes through this pointer while the object lives.
        xmlSetStructuredErrorFunc(this, &note);
    }
    ~QuietErrors()
    {
        xmlSetGenericErrorFunc(genericContext_, generic_);
        xmlSetStructuredErrorFunc(structuredContext_, structured_);
    }
    QuietErrors(const QuietErrors &) = delete;
    QuietErrors &operator=(const QuietErrors &) = delete;

    bool sawValidityError() const { return validityErrors_ > 0; }

private:
    static void ignore(void *, const char *, ...) {}
    static void note(void *self, xmlErrorPtr error)
    {
        // Warnings fall below XML_ERR_ERROR and are not counted; errors from other domains, such
        // as well-formedness errors, are not counted either, because parseText judges those
        // through context->wellFormed.
        if (error == nullptr || error->level < XML_ERR_ERROR) return;
        if (error->domain == XML_FROM_VALID || error->domain == XML_FROM_DTD)
            ++static_cast<QuietErrors *>(self)->validityErrors_;
    }

    xmlGenericErrorFunc generic_;
    void *genericContext_;
    xmlStructuredErrorFunc structured_;
    void *structuredContext_;
    int validityErrors_ = 0;
};

// True only when the document has a DOCTYPE with an internal subset and neither a public nor a
// system identifier, and the validation returns 1; a document without a DOCTYPE is never valid.
bool isValidAgainstInternalSubset(xmlDoc *doc)
{
    const xmlDtd *subset = doc->intSubset;
    // xmlValidateDocument would fetch an external subset; ours never have one.
    if (subset == nullptr || subset->ExternalID != nullptr || subset->SystemID != nullptr) {
        return false;
    }
    // The unique_ptr frees the validation context on every return path.
    std::unique_ptr<xmlValidCtxt, decltype(&xmlFreeValidCtxt)> context(xmlNewValidCtxt(),
                                                                       &xmlFreeValidCtxt);
    if (!context) return false;
    return xmlValidateDocument(context.get(), doc) == 1;
}

// Where an element of the file stands in its text: from its '<' to just after its last '>'.
struct Range {
    // Offset of the element's '<' in the parsed text.
    size_t begin;
    // Stays npos until the end handler runs, so an element whose end tag was never reached is
    // rejected by rangeOf.
    size_t end = std::string::npos;
};
using Ranges = std::unordered_map<const xmlNode *, Range>;

// Notes the range of every element the document's own text holds (not those of entities).
// The parser calls the start handler inside the start tag, the end handler right after
// the end tag; a start tag holds no '<' after its first.
struct RangeTracker {
    // The parser this tracker belongs to; of() checks it so that a stray _private value is
    // ignored.
    xmlParserCtxt *context;
    // The exact bytes given to the parser; every offset in ranges indexes into this string.
    const std::string *text;
    Ranges ranges;

    static RangeTracker *of(void *parser)
    {
        auto *context = static_cast<xmlParserCtxt *>(parser);
        auto *tracker = static_cast<RangeTracker *>(context->_private);
        // inputNr of 1 means the parser reads the file's own text and not an entity's replacement
        // text, whose offsets would not lie in text.
        const bool ownText = tracker != nullptr && tracker->context == context &&
                             context->inputNr == 1 && context->node != nullptr;
        return ownText ? tracker : nullptr;
    }
    // The offset is the bytes already dropped from the input buffer plus the position in what
    // remains, so it counts decoded input bytes and matches text only when the file was UTF-8,
    // which is why Open reparses after converting.
    size_t cursor() const
    {
        const xmlParserInput *input = context->input;
        return input->consumed + static_cast<size_t>(input->cur - input->base);
    }
    static void start(void *parser, const xmlChar *localName, const xmlChar *prefix,
                      const xmlChar *uri, int namespaceCount, const xmlChar **namespaces,
                      int attributeCount, int defaultedCount, const xmlChar **attributes)
    {
        // The default handler runs first so that context->node is already the new element when its
        // range is keyed.
        xmlSAX2StartElementNs(parser, localName, prefix, uri, namespaceCount, namespaces,
                              attributeCount, defaultedCount, attributes);
        if (RangeTracker *self = of(parser)) {
            // Searching back from the cursor finds this tag's '<', because no '<' can follow the
            // first one inside a start tag; for "<a><b x='1'/>" with the cursor at 13, rfind
            // returns 3.
            const size_t at = self->text->rfind('<', self->cursor());
            if (at != std::string::npos) self->ranges[self->context->node] = Range{at};
        }
    }
    static void end(void *parser, const xmlChar *localName, const xmlChar *prefix,
                    const xmlChar *uri)
    {
        // The end is recorded before the default handler pops the node, while context->node is
        // still the closing element and the cursor sits just past its '>'.
        if (RangeTracker *self = of(parser)) {
            const auto found = self->ranges.find(self->context->node);
            if (found != self->ranges.end()) found->second.end = self->cursor();
        }
        xmlSAX2EndElementNs(parser, localName, prefix, uri);
    }
};

struct ParseResult {
    Document doc;
    bool valid = false;   // valid against its internal subset, no validity error raised
    std::string encoding; // the encoding the text was converted from; empty for UTF-8
    Ranges ranges;        // filled when asked for
};

// On any failure the result has no document, valid is false and encoding is empty; ranges are
// filled only when trackRanges is set.
ParseResult parseText(const std::string &text, bool trackRanges)
{
    static std::once_flag initialised;
    // call_once makes the one-time libxml2 initialisation safe when several threads parse their
    // first file together.
    std::call_once(initialised, [] { xmlInitParser(); });
    ParseResult result;
    // The memory parser takes an int length, so a longer text yields an empty result instead of a
    // truncated parse.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return result;

    // Declared before the context so that handlers stay silenced while the context is freed, and
    // so that errors raised during validation are also counted.
    QuietErrors quiet;
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(
        xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size())), &xmlFreeParserCtxt);
    if (!context) return result;
    xmlCtxtUseOptions(context.get(), ParseOptions);
    // The tracker is always built but is attached to the parser only when ranges are wanted; its
    // ranges are moved out at the end, so nothing refers to it after this function returns.
    RangeTracker tracker{context.get(), &text, {}};
    if (trackRanges) {
        context->_private = &tracker;
        // Only the namespace-aware element callbacks of this context's own SAX table are replaced;
        // every other event keeps the SAX2 default.
        context->sax->startElementNs = &RangeTracker::start;
        context->sax->endElementNs = &RangeTracker::end;
    }
    // The return value is not used; the outcome is judged from myDoc and wellFormed.
    xmlParseDocument(context.get());
    // Ownership of the tree moves into doc at once, so it is freed on each early return below.
    Document doc(context->myDoc);
    context->myDoc = nullptr;
    // A tree that libxml2 built despite well-formedness errors, or one without a root element, is
    // dropped.
    if (!doc || !context->wellFormed || xmlDocGetRootElement(doc.get()) == nullptr) return result;
    // An encoder is present only when libxml2 converted the input; its name is what asUtf8 later
    // hands to iconv.
    const xmlParserInputBuffer *input = context->input != nullptr ? context->input->buf : nullptr;
    if (input != nullptr && input->encoder != nullptr && input->encoder->name != nullptr)
        result.encoding = input->encoder->name;
    // Validity errors raised while the subset was read count as much as the validation's.
    result.valid = isValidAgainstInternalSubset(doc.get()) && !quiet.sawValidityError();
    result.doc = std::move(doc);
    result.ranges = std::move(tracker.ranges);
    return result;
}

// The XML declaration without its encoding; nullopt when the declaration cannot be read.
std::optional<std::string> withoutDeclaredEncoding(std::string text)
{
    // Text that does not begin with "<?xml" has no declaration and is returned unchanged, as is a
    // declaration without an encoding before its "?>".
    if (text.rfind("<?xml", 0) != 0) return text;
    const size_t declarationEnd = text.find("?>");
    const size_t name = text.find("encoding");
    if (name == std::string::npos || name > declarationEnd) return text;
    size_t from = name;
    while (from > 0 && isXmlSpace(text[from - 1])) --from;
    const size_t open = text.find_first_of("\"'", name);
    const size_t close =
        open < declarationEnd ? text.find(text[open], open + 1) : std::string::npos;
    // The opening and the matching closing quote must both lie inside the declaration; otherwise
    // the declaration cannot be rewritten and nullopt is returned.
    if (close == std::string::npos || close > declarationEnd) return std::nullopt;
    // For `<?xml version="1.0" encoding="UTF-16"?>` the name is at 20, from backs up to 19, open
    // is 29 and close is 36, so 18 bytes are erased and `<?xml version="1.0"?>` remains.
    return text.erase(from, close + 1 - from);
}

// The text in UTF-8, without a byte-order mark or a declared encoding, which no longer hold.
std::optional<std::string> asUtf8(const std::string &text, const std::string &encoding)
{
    // An encoding name that iconv does not know makes the whole conversion fail.
    const iconv_t converter = iconv_open("UTF-8", encoding.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // The text is converted in one iconv call, so everything must fit; if the buffer ran out,
    // iconv would fail and nullopt would be returned.
    std::string out(4 * text.size() + 4, '\0'); // room for any encoding libxml2 reads
    // POSIX iconv takes a non-const input pointer; the input is only read.
    char *in = const_cast<char *>(text.data());
    size_t inLeft = text.size();
    char *to = out.data();
    size_t outLeft = out.size();
    const size_t converted = iconv(converter, &in, &inLeft, &to, &outLeft);
    iconv_close(converter);
    // Both a conversion error and leftover input, such as an incomplete sequence at the end,
    // reject the text.
    if (converted == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
    out.resize(out.size() - outLeft);
    // A UTF-8 byte-order mark is stripped, and then the declared encoding, because the text is now
    // UTF-8 and an old encoding name would contradict it on reparse.
    if (out.rfind("\xEF\xBB\xBF", 0) == 0) out.erase(0, 3);
    return withoutDeclaredEncoding(std::move(out));
}

// Gives the name as written in the start tag, prefix included, so rangeOf can compare it against
// the file's bytes.
std::string qualifiedName(const xmlNode *node)
{
    std::string name;
    if (node->ns != nullptr && node->ns->prefix != nullptr)
        name.append(fromXml(node->ns->prefix)).append(":");
    return name.append(fromXml(node->name));
}

// The root element has depth 0; the walk stops at the document node, which is not an element.
int depthOf(const xmlNode *node)
{
    int depth = 0;
    for (const xmlNode *up = node->parent; up != nullptr && up->type == XML_ELEMENT_NODE;
         up = up->parent)
        ++depth;
    return depth;
}

// A name in a tag ends at one of these characters, so a tag "<ab" does not match the name "a".
bool isNameEnd(char c)
{
    return isXmlSpace(c) || c == '/' || c == '>';
}

// An element as written in the file, CR LF at every line end; nested lines are indented
// for its depth.
std::string serialise(xmlDoc *doc, const xmlNode *node)
{
    // With format set, xmlNodeDump indents nested lines for the element's depth but not the first
    // line, which the caller places; an empty result signals failure.
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), &xmlBufferFree);
    if (!buffer ||
        xmlNodeDump(buffer.get(), doc, const_cast<xmlNode *>(node), depthOf(node), 1) < 0)
        return {};
    std::string text;
    for (const char c : std::string_view(fromXml(xmlBufferContent(buffer.get())),
                                         static_cast<size_t>(xmlBufferLength(buffer.get())))) {
        // Each LF in the dump becomes CR LF, matching the line ends that new text gets.
        if (c == '\n') text += '\r';
        text += c;
    }
    return text;
}

std::string lineBreakAt(const xmlNode *node)
{
    // Two spaces per depth level after CR LF; an element at depth 2 gets "\r\n" followed by four
    // spaces.
    return "\r\n" + std::string(2 * static_cast<size_t>(depthOf(node)), ' ');
}

bool sameNamespace(const xmlNs *a, const xmlNs *b)
{
    // Two absent namespaces match; otherwise only the URIs are compared, never the prefixes.
    if (a == nullptr || b == nullptr) return a == b;
    return xmlStrEqual(a->href, b->href) != 0;
}

bool isElementNamed(const xmlNode *node, std::string_view name)
{
    // Only the local name is compared; callers check the namespace themselves.
    return node->type == XML_ELEMENT_NODE && std::string_view(fromXml(node->name)) == name;
}

xmlNode *newElement(xmlNode *parent, std::string_view name, std::string_view text)
{
    // The new element takes the parent's namespace but is not linked anywhere yet; the caller adds
    // it.
    xmlNode *node = xmlNewDocNode(parent->doc, parent->ns, XmlText(name).get(), nullptr);
    // Text is added as content, so it is escaped when written; empty text leaves an empty element.
    if (!text.empty())
        xmlNodeAddContentLen(node, toXml(text.data()), static_cast<int>(text.size()));
    return node;
}

// The text of a number element: text nodes only (entity references and other content are
// refused), without the XML whitespace around it.
std::optional<std::string> numberText(const xmlNode *element)
{
    if (element == nullptr) return std::string(); // a missing element reads as empty
    std::string text;
    for (const xmlNode *child = element->children; child != nullptr; child = child->next) {
        // An element child, a comment, an entity reference or any other node besides text and
        // CDATA makes the element unreadable as a number.
        if (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE) {
            return std::nullopt;
        }
        if (child->content != nullptr) text += fromXml(child->content);
    }
    const auto first = std::find_if_not(text.begin(), text.end(), isXmlSpace);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isXmlSpace).base();
    // Text made only of whitespace gives an empty string.
    return first < last ? std::string(first, last) : std::string();
}

} // namespace

bool FileExists(const std::string &path)
{
    std::error_code error;
    // The error_code overload keeps a missing or inaccessible path from throwing; it just reads as
    // false.
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

Document ParseFile(const std::string &path, ParseMode mode)
{
    std::string contents;
    // Ranges are not tracked here, since the document is only read.
    if (!cvp::readFile(path, contents)) return nullptr; // regular, at most MaxFileSize
    ParseResult parsed = parseText(contents, false);
    // In plain mode any well-formed document with a root element is returned, whatever its
    // validity.
    if (mode == ParseMode::Validating && !parsed.valid) return nullptr;
    return std::move(parsed.doc);
}

// Holds the file's UTF-8 text together with its parse, whose ranges index into that text.
struct EditableFile::Parsed {
    std::string text; // UTF-8
    ParseResult result;

    // The element's range, when it is an element of the file and the text holds it there.
    const Range *rangeOf(const xmlNode *node) const
    {
        const auto found = result.ranges.find(node);
        if (found == result.ranges.end()) return nullptr;
        const Range &range = found->second;
        const std::string name = qualifiedName(node);
        // For a range beginning at 10 and the name "SLICE", nameEnd is 16, and the byte there must
        // end the name.
        const size_t nameEnd = range.begin + 1 + name.size();
        // The range must be closed, lie within the text, start with '<' and the qualified name,
        // and end with '>'; a renamed element or one whose text does not match fails and gets no
        // range.
        const bool holds = range.end != std::string::npos && range.end <= text.size() &&
                           nameEnd < range.end && text[range.begin] == '<' &&
                           text.compare(range.begin + 1, name.size(), name) == 0 &&
                           isNameEnd(text[nameEnd]) && text[range.end - 1] == '>';
        return holds ? &range : nullptr;
    }

    std::optional<std::string> replaced(const Range &range, const std::string &with) const
    {
        // An empty serialisation means the dump failed; refusing it keeps the element from being
        // cut out of the file.
        if (with.empty()) return std::nullopt;
        return text.substr(0, range.begin) + with + text.substr(range.end);
    }
    std::optional<std::string> inserted(size_t at, const std::string &with) const
    {
        if (with.empty()) return std::nullopt;
        return text.substr(0, at) + with + text.substr(at);
    }

    // The file's text with `changed` in its new form; nullopt when it cannot be placed.
    std::optional<std::string> withChange(const xmlNode *changed) const
    {
        // The order is: replace the element's own text; else insert after the nearest earlier
        // sibling in the file; else before the nearest later one; else rewrite the whole parent. A
        // new element inside another new element has no placement and gets nullopt.
        xmlDoc *doc = result.doc.get();
        if (const Range *own = rangeOf(changed)) return replaced(*own, serialise(doc, changed));
        const xmlNode *parent = changed->parent;
        if (parent == nullptr || parent->type != XML_ELEMENT_NODE) return std::nullopt;
        // Text and other nodes between siblings have no range and are passed over.
        for (const xmlNode *before = changed->prev; before != nullptr; before = before->prev) {
            if (const Range *range = rangeOf(before))
                return inserted(range->end, lineBreakAt(changed) + serialise(doc, changed));
        }
        for (const xmlNode *after = changed->next; after != nullptr; after = after->next) {
            if (const Range *range = rangeOf(after))
                return inserted(range->begin, serialise(doc, changed) + lineBreakAt(changed));
        }
        // The parent held no element in the file: it is written anew.
        const Range *parentRange = rangeOf(parent);
        if (parentRange == nullptr) return std::nullopt;
        return replaced(*parentRange, serialise(doc, parent));
    }
};

EditableFile::EditableFile(std::string path, std::unique_ptr<Parsed> parsed)
    : path_(std::move(path)), parsed_(std::move(parsed))
{
}

EditableFile::~EditableFile() = default;

std::unique_ptr<EditableFile> EditableFile::Open(const std::string &path, ParseMode mode)
{
    auto parsed = std::make_unique<Parsed>();
    // readFile enforces the size limit, as noted in ParseFile.
    if (!cvp::readFile(path, parsed->text)) return nullptr;
    parsed->result = parseText(parsed->text, true);
    // Only a document that parsed gets converted; one that did not parse is refused below.
    if (parsed->result.doc && !parsed->result.encoding.empty()) {
        std::optional<std::string> utf8 = asUtf8(parsed->text, parsed->result.encoding);
        if (!utf8) return nullptr;
        parsed->text = std::move(*utf8);
        // The UTF-8 text is parsed again so that the ranges index the stored text; if libxml2
        // still reports a conversion, the text cannot be taken as UTF-8.
        parsed->result = parseText(parsed->text, true);
        if (!parsed->result.encoding.empty()) return nullptr;
    }
    if (!parsed->result.doc || (mode == ParseMode::Validating && !parsed->result.valid))
        return nullptr;
    return std::unique_ptr<EditableFile>(new EditableFile(path, std::move(parsed)));
}

xmlNode *EditableFile::Root() const
{
    return xmlDocGetRootElement(parsed_->result.doc.get());
}

bool EditableFile::Save(const xmlNode *changed)
{
    std::optional<std::string> text;
    {
        // Silenced only while the new text is built, since serialising may raise libxml2 messages;
        // parseText silences its own parse.
        QuietErrors quiet;
        // parsed_ is not updated, so any later Save also starts from the text as it was opened.
        text = parsed_->withChange(changed);
    }
    // The size limit is checked before the reparse, so an oversized text is never parsed.
    if (!text || text->size() > MaxFileSize) return false;
    // The whole new text is reparsed, not just the changed part, so a placement that breaks
    // well-formedness elsewhere is also caught.
    const ParseResult check = parseText(*text, false);
    // A file that parsed as it does now (and validated, where it did) still must.
    if (!check.doc || !check.encoding.empty() || (parsed_->result.valid && !check.valid))
        return false;
    // The file is written only after all checks pass; on any earlier false it is left untouched.
    return cvp::writeFileAtomically(path_, *text);
}

std::vector<std::string> NewDocumentLines(std::string_view rootName,
                                          std::optional<int32_t> sliceNum)
{
    // A scratch document holds the root; only the root node is dumped, so no XML declaration is
    // produced.
    Document doc(xmlNewDoc(toXml("1.0")));
    xmlNode *root = xmlNewDocNode(doc.get(), nullptr, XmlText(rootName).get(), nullptr);
    xmlDocSetRootElement(doc.get(), root);
    // AppendChild gives SLICENUM the root's namespace, which here is none.
    if (sliceNum) AppendChild(root, "SLICENUM", FormatInteger(*sliceNum));

    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), &xmlBufferFree);
    xmlNodeDump(buffer.get(), doc.get(), root, 0, 1);
    std::vector<std::string> lines;
    std::string_view text(fromXml(xmlBufferContent(buffer.get())),
                          static_cast<size_t>(xmlBufferLength(buffer.get())));
    while (!text.empty()) {
        // Lines split on bare LF; the dump holds no CR, and a last line without an LF is still
        // kept.
        const size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        // Skips past the LF, or takes the rest when there is none.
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
        // The namespace must equal the parent's by URI, so a child declared in another namespace
        // is passed over.
        if (isElementNamed(child, name) && sameNamespace(child->ns, parent->ns)) return child;
    }
    return nullptr;
}

xmlNode *FindSlice(const xmlNode *root, int32_t n)
{
    // Slice 3 is found by the namespace URI "index_3"; the prefix plays no part.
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
    // The SLICE is created without a namespace and then declares a default one (null prefix) on
    // itself, so newElement gives each child it holds the same namespace.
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
    // Position counts element children only; for elements A, B and C, position 1 places the new
    // one before B.
    const std::vector<xmlNode *> elements = ChildElements(parent);
    if (position >= elements.size()) return AppendChild(parent, name, text);
    return xmlAddPrevSibling(elements[position], newElement(parent, name, text));
}

void RemoveChildren(xmlNode *node)
{
    // Each first child is unlinked before it is freed, and the loop ends when none is left; text
    // and comments go too.
    while (xmlNode *child = node->children) {
        xmlUnlinkNode(child);
        xmlFreeNode(child);
    }
}

void SetText(xmlNode *element, std::string_view text)
{
    RemoveChildren(element);
    // Empty text leaves the element empty after the removal.
    xmlNodeAddContentLen(element, toXml(text.data()), static_cast<int>(text.size()));
}

std::optional<int32_t> ReadInteger(const xmlNode *element)
{
    const std::optional<std::string> text = numberText(element);
    if (!text) return std::nullopt;
    const std::optional<long long> value = cvp::parseInteger(*text);
    // The value is parsed as long long and then range-checked, so "3000000000" is a number but is
    // refused as exceeding int32.
    if (!value || *value < std::numeric_limits<int32_t>::min() ||
        *value > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(*value);
}

std::optional<double> ReadReal(const xmlNode *element, char separator)
{
    const std::optional<std::string> text = numberText(element);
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

bool ReadsBack(double value, char separator)
{
    // True when the text formatted with this separator parses back with the same separator.
    return cvp::parseReal(FormatReal(value, separator), separator).has_value();
}

} // namespace cvvelda::xml
