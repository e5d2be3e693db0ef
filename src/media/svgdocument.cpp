/*
 * Reads SVG text into a tree of nodes, lets the nodes be changed and writes them back as text.
 * parse() builds the tree from reader tokens, tracking the open element, and serialize() walks it
 * recursively. SvgIndex then numbers the elements below the root in document order, so that a
 * whole subtree is one range of positions. The index holds plain pointers into the tree, so it
 * must be built again after elements are added or removed and must not be used once the document
 * is gone.
 */
#include "media/svgdocument.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

// "svg:rect" gives "rect"; a name without a colon comes back whole.
QString svgLocalName(const QString &qualifiedName)
{
    const qsizetype colon = qualifiedName.indexOf(u':');
    return colon < 0 ? qualifiedName : qualifiedName.mid(colon + 1);
}

QString SvgNode::localName() const
{
    return svgLocalName(name);
}

// Returns a pointer into the node, so an absent attribute (nullptr) differs from an empty one.
// Don't keep it across changes to the attributes.
const QString *SvgNode::attribute(const QString &qualifiedName) const
{
    for (const auto &[key, value] : attributes)
        if (key == qualifiedName)
            return &value;
    return nullptr;
}

// An existing attribute is replaced in place, which keeps the written order stable; a new one goes
// last.
void SvgNode::setAttribute(const QString &qualifiedName, const QString &value)
{
    for (auto &[key, old] : attributes)
        if (key == qualifiedName) {
            old = value;
            return;
        }
    attributes.emplace_back(qualifiedName, value);
}

void SvgNode::removeAttribute(const QString &qualifiedName)
{
    std::erase_if(attributes, [&](const auto &attribute) { return attribute.first == qualifiedName; });
}

std::vector<SvgNode *> SvgNode::childElements() const
{
    std::vector<SvgNode *> found;
    for (const auto &child : children)
        if (child->isElement())
            found.push_back(child.get());
    return found;
}

namespace {

// Deep documents would otherwise recurse through every later walk of the tree.
constexpr int kMaxDepth = 256;

// Recurses once per element level, which the depth limit in parse() bounds for parsed trees.
void writeNode(QXmlStreamWriter &writer, const SvgNode &node)
{
    switch (node.kind) {
    case SvgNode::Kind::element:
        writer.writeStartElement(node.name);
        for (const auto &[key, value] : node.attributes)
            writer.writeAttribute(key, value);
        for (const auto &child : node.children)
            writeNode(writer, *child);
        writer.writeEndElement();
        break;
    case SvgNode::Kind::text:
        writer.writeCharacters(node.text);
        break;
    case SvgNode::Kind::cdata:
        writer.writeCDATA(node.text);
        break;
    case SvgNode::Kind::comment:
        writer.writeComment(node.text);
        break;
    case SvgNode::Kind::instruction:
        writer.writeProcessingInstruction(node.name, node.text);
        break;
    }
}

} // namespace

std::optional<SvgDocument> SvgDocument::parse(const QString &text, QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<SvgDocument> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Looks through the whole text before any parsing, so the words are refused even inside a
    // comment or CDATA section.
    if (text.contains(QLatin1String("<!ENTITY"), Qt::CaseInsensitive))
        return fail(QStringLiteral("entity declarations are not accepted"));

    QXmlStreamReader reader(text);
    // Names then keep their prefixes as written, and xmlns declarations arrive as ordinary
    // attributes, so serialize() can write both back.
    reader.setNamespaceProcessing(false);
    SvgDocument document;
    SvgNode *current = nullptr;
    int depth = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        switch (token) {
        case QXmlStreamReader::StartElement: {
            // The root counts as 1: 256 levels pass and the next one fails.
            if (++depth > kMaxDepth)
                return fail(QStringLiteral("elements nested too deeply"));
            auto node = std::make_unique<SvgNode>();
            node->name = reader.qualifiedName().toString();
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                node->attributes.emplace_back(attribute.qualifiedName().toString(), attribute.value().toString());
            // Taken before the node is moved into the tree, because the unique_ptr is empty
            // afterwards.
            SvgNode *raw = node.get();
            if (!current) {
                document.root = std::move(node);
            } else {
                node->parent = current;
                current->children.push_back(std::move(node));
            }
            current = raw;
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            // Closing the root makes this null again, so comments after it are dropped like those
            // before it.
            current = current ? current->parent : nullptr;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction: {
            if (!current) // outside the root: prolog white space, comments, instructions
                break;
            auto node = std::make_unique<SvgNode>();
            if (token == QXmlStreamReader::Characters) {
                node->kind = reader.isCDATA() ? SvgNode::Kind::cdata : SvgNode::Kind::text;
                node->text = reader.text().toString();
            } else if (token == QXmlStreamReader::Comment) {
                node->kind = SvgNode::Kind::comment;
                node->text = reader.text().toString();
            } else {
                node->kind = SvgNode::Kind::instruction;
                node->name = reader.processingInstructionTarget().toString();
                node->text = reader.processingInstructionData().toString();
            }
            node->parent = current;
            current->children.push_back(std::move(node));
            break;
        }
        case QXmlStreamReader::EntityReference:
            return fail(QStringLiteral("unresolved entity reference"));
        default:
            break;
        }
    }
    // atEnd() is also true after an error, so the loop ends normally on malformed text and the
    // half-built tree must be rejected here.
    if (reader.hasError())
        return fail(reader.errorString() +
                    QStringLiteral(" (line %1, column %2)").arg(reader.lineNumber()).arg(reader.columnNumber()));
    if (!document.root)
        return fail(QStringLiteral("no root element"));
    return document;
}

// Gives an empty string without a root. No XML declaration is written, and what parse() skipped
// outside the root does not come back.
QString SvgDocument::serialize() const
{
    QString out;
    QXmlStreamWriter writer(&out);
    if (root)
        writeNode(writer, *root);
    return out;
}

// The root itself gets no position. For a root holding a group of two shapes and then a path, the
// elements take positions 0 to 3 and their ends are 2, 1, 2 and 3: the group covers 0 to 2.
SvgIndex::SvgIndex(const SvgDocument &document)
{
    if (!document.root)
        return;
    // Pre-order walk with an explicit stack; a subtree ends where the walk leaves it.
    struct Frame {
        SvgNode *node;
        size_t next;
        int start;
    };
    std::vector<Frame> stack{{document.root.get(), 0, -1}};
    while (!stack.empty()) {
        Frame &top = stack.back();
        if (top.next < top.node->children.size()) {
            // The counter advances before the push below, which may move the stack's storage and
            // leave "top" dangling; the loop fetches it anew each time.
            SvgNode *child = top.node->children[top.next++].get();
            if (!child->isElement())
                continue;
            const int position = static_cast<int>(elements.size());
            elements.push_back(child);
            ends.push_back(position);
            m_starts.emplace(child, position);
            stack.push_back({child, 0, position});
        } else {
            // All descendants have been numbered by now, so the newest position is the last in
            // this subtree. The root's -1 has no entry to fill.
            if (top.start >= 0)
                ends[static_cast<size_t>(top.start)] = static_cast<int>(elements.size()) - 1;
            stack.pop_back();
        }
    }
}

// Gives -1 for nodes without a position, such as the root and text nodes.
int SvgIndex::startOf(const SvgNode *node) const
{
    const auto found = m_starts.find(node);
    return found == m_starts.end() ? -1 : found->second;
}
