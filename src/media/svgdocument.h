#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

// A small editable XML tree for SVG texts: parsed without namespace processing, so that prefixes,
// namespace declarations and attribute order come back as they were written when serialised.
struct SvgNode {
    enum class Kind { element, text, cdata, comment, instruction };
    Kind kind = Kind::element;
    QString name;                                        // qualified element name, or instruction target
    QString text;                                        // characters, comment or instruction data
    std::vector<std::pair<QString, QString>> attributes; // qualified name, value; in document order
    std::vector<std::unique_ptr<SvgNode>> children;
    SvgNode *parent = nullptr;

    bool isElement() const { return kind == Kind::element; }
    // The element name without its prefix.
    QString localName() const;
    const QString *attribute(const QString &qualifiedName) const;
    void setAttribute(const QString &qualifiedName, const QString &value);
    void removeAttribute(const QString &qualifiedName);
    std::vector<SvgNode *> childElements() const;
};

struct SvgDocument {
    std::unique_ptr<SvgNode> root;

    // Refuses entity declarations (their expansion has no useful bound) and anything not well formed.
    static std::optional<SvgDocument> parse(const QString &text, QString *error);
    QString serialize() const;
};

// Every element below the root in document order, with each one's position and the position of the
// last element of its subtree. Equal texts give equal positions in every parse.
struct SvgIndex {
    std::vector<SvgNode *> elements;
    std::vector<int> ends;

    explicit SvgIndex(const SvgDocument &document);
    int startOf(const SvgNode *node) const;
    int endOf(const SvgNode *node) const
    {
        const int start = startOf(node);
        return start < 0 ? -1 : ends[static_cast<size_t>(start)];
    }
    SvgNode *at(int position) const { return elements[static_cast<size_t>(position)]; }

private:
    std::unordered_map<const SvgNode *, int> m_starts;
};

// Names compared on their local part.
QString svgLocalName(const QString &qualifiedName);
