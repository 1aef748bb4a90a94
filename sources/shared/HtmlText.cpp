#include "sources/shared/HtmlText.h"

#include <gumbo.h>

#include <cstring>
#include <memory>
#include <vector>

namespace tw::outlook {

namespace {

// A parse costs time that grows faster than the document's nesting depth (each end tag looks
// through the open elements), so a crafted document of nested tags could hold the program for
// minutes. Real documents nest a few dozen levels; the text past this depth is not read.
constexpr int kMaxDepth = 400;
// Text this long is far more than any field takes, and the parse tree takes several times the
// document's size.
constexpr int kMaxHtmlBytes = 4 * 1024 * 1024;

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool NameIs(const char* name, size_t length, const char* const* list)
{
    for (const char* const* entry = list; *entry != nullptr; ++entry) {
        if (std::strlen(*entry) == length && qstrnicmp(name, *entry, static_cast<uint>(length)) == 0)
            return true;
    }
    return false;
}

// Elements that never hold others, and those a sibling of the same kind closes: neither makes
// the document deeper.
const char* const kFlatTags[] = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                                 "param", "source", "track", "wbr", "p", "li", "dt", "dd", "tr", "td", "th",
                                 "option", "thead", "tbody", "tfoot", nullptr};

// Where the document's tags, counted without parsing, first nest deeper than kMaxDepth; the
// whole size when they never do. Tags that hold nothing or that their like closes are not
// counted, so a document that stays within the limit is never cut.
qsizetype DepthCut(const QByteArray& html)
{
    int depth = 0;
    const char* data = html.constData();
    const qsizetype size = html.size();
    for (qsizetype i = 0; i + 1 < size; ++i) {
        if (data[i] != '<')
            continue;
        if (data[i + 1] == '!') {
            const qsizetype end = html.indexOf("-->", i);
            if (html.mid(i, 4) == "<!--" && end > i) {
                i = end + 2;
            }
            continue;
        }
        const bool closing = data[i + 1] == '/';
        const qsizetype nameAt = i + (closing ? 2 : 1);
        if (nameAt >= size || !IsAsciiLetter(data[nameAt]))
            continue;
        qsizetype nameEnd = nameAt;
        while (nameEnd < size && (IsAsciiLetter(data[nameEnd]) || (data[nameEnd] >= '0' && data[nameEnd] <= '9')))
            ++nameEnd;
        const qsizetype tagEnd = html.indexOf('>', nameEnd);
        const bool selfClosing = tagEnd > 0 && data[tagEnd - 1] == '/';
        if (closing) {
            depth = std::max(0, depth - 1);
        } else if (!selfClosing && !NameIs(data + nameAt, static_cast<size_t>(nameEnd - nameAt), kFlatTags)) {
            if (++depth > kMaxDepth)
                return i;
        }
        if (tagEnd < 0)
            break;
        i = tagEnd;
    }
    return size;
}

bool IsBlock(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_ADDRESS: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE: case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY: case GUMBO_TAG_CAPTION: case GUMBO_TAG_CENTER: case GUMBO_TAG_DD: case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL: case GUMBO_TAG_DT: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE: case GUMBO_TAG_FOOTER: case GUMBO_TAG_FORM: case GUMBO_TAG_H1: case GUMBO_TAG_H2:
    case GUMBO_TAG_H3: case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HR: case GUMBO_TAG_LI: case GUMBO_TAG_MAIN: case GUMBO_TAG_NAV: case GUMBO_TAG_OL:
    case GUMBO_TAG_P: case GUMBO_TAG_PRE: case GUMBO_TAG_SECTION: case GUMBO_TAG_TABLE: case GUMBO_TAG_TD:
    case GUMBO_TAG_TH: case GUMBO_TAG_TR: case GUMBO_TAG_UL:
        return true;
    default:
        return false;
    }
}

bool GivesNoText(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_HEAD: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_TITLE:
    case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_OBJECT: case GUMBO_TAG_IFRAME:
        return true;
    default:
        return false;
    }
}

// Collects the text with the line rules of HtmlToText.
class TextBuilder {
public:
    void Text(const char* utf8, bool keepSpaces)
    {
        QString text = QString::fromUtf8(utf8);
        text.replace(QChar(0x00A0), QLatin1Char(' '));
        if (keepSpaces) {
            for (const QChar c : text) {
                if (c == QLatin1Char('\n'))
                    LineEnd();
                else
                    Put(c);
            }
            return;
        }
        for (const QChar c : text) {
            if (c.isSpace()) {
                pendingSpace_ = true;
            } else {
                if (pendingSpace_ && !line_.isEmpty())
                    line_ += QLatin1Char(' ');
                pendingSpace_ = false;
                line_ += c;
            }
        }
    }
    // The start or end of a block: what follows begins a new line.
    void Break()
    {
        if (!line_.isEmpty())
            LineEnd();
        pendingSpace_ = false;
    }
    // <br>: a line end even after an empty line.
    void LineEnd()
    {
        FlushLine();
        pendingSpace_ = false;
    }
    QString Result()
    {
        if (!line_.isEmpty())
            FlushLine();
        while (!out_.isEmpty() && out_.endsWith(QLatin1Char('\n')))
            out_.chop(1);
        return out_;
    }

private:
    void Put(QChar c)
    {
        if (pendingSpace_ && !line_.isEmpty())
            line_ += QLatin1Char(' ');
        pendingSpace_ = false;
        line_ += c;
    }
    void FlushLine()
    {
        while (!line_.isEmpty() && line_.back().isSpace())
            line_.chop(1);
        if (line_.isEmpty()) {
            // Empty lines only between text, and one at most.
            if (!out_.isEmpty() && !out_.endsWith(QLatin1String("\n\n")))
                out_ += QLatin1Char('\n');
        } else {
            out_ += line_;
            out_ += QLatin1Char('\n');
        }
        line_.clear();
    }

    QString out_;
    QString line_;
    bool pendingSpace_ = false;
};

// The walk keeps its own stack: a document can nest deeper than the call stack would allow.
void CollectText(const GumboNode* root, TextBuilder& text)
{
    struct Step {
        const GumboNode* node;
        unsigned next;  // the next child to visit
        bool pre;       // inside <pre>
    };
    std::vector<Step> stack{{root, 0, false}};
    while (!stack.empty()) {
        Step& step = stack.back();
        const GumboNode* node = step.node;
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA) {
            text.Text(node->v.text.text, step.pre);
            stack.pop_back();
            continue;
        }
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT && node->type != GUMBO_NODE_TEMPLATE) {
            stack.pop_back();
            continue;
        }
        const bool element = node->type != GUMBO_NODE_DOCUMENT;
        const GumboTag tag = element ? node->v.element.tag : GUMBO_TAG_UNKNOWN;
        const GumboVector& children = element ? node->v.element.children : node->v.document.children;
        if (step.next == 0) {
            if (element && GivesNoText(tag)) {
                stack.pop_back();
                continue;
            }
            if (element && tag == GUMBO_TAG_BR) {
                text.LineEnd();
                stack.pop_back();
                continue;
            }
            if (element && IsBlock(tag))
                text.Break();
        }
        if (step.next < children.length) {
            const auto* child = static_cast<const GumboNode*>(children.data[step.next++]);
            const bool pre = step.pre || (element && tag == GUMBO_TAG_PRE);
            stack.push_back({child, 0, pre});  // `step` is not used after this
            continue;
        }
        if (element && IsBlock(tag))
            text.Break();
        stack.pop_back();
    }
}

}  // namespace

QString HtmlToText(const QString& html, bool* cut)
{
    QByteArray utf8 = html.toUtf8();
    const qsizetype whole = utf8.size();
    if (utf8.size() > kMaxHtmlBytes)
        utf8.truncate(kMaxHtmlBytes);
    utf8.truncate(static_cast<int>(DepthCut(utf8)));
    if (cut)
        *cut = utf8.size() < whole;

    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // the errors of a broken document are not needed, and can be many
    const auto destroy = [&options](GumboOutput* output) { gumbo_destroy_output(&options, output); };
    const std::unique_ptr<GumboOutput, decltype(destroy)> output(
        gumbo_parse_with_options(&options, utf8.constData(), static_cast<size_t>(utf8.size())), destroy);
    if (!output)
        return {};
    TextBuilder text;
    CollectText(output->document, text);
    return text.Result();
}

}  // namespace tw::outlook
