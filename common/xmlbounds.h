#pragma once

// Bounds every XML document read from outside (web orders, settlement data, the web store's
// replies, report templates) is held to before a reader sees it. The Qt reader compares each
// attribute with every earlier one of its element and each element with every attribute the DTD
// declares, and expands each declared entity up to 4096 characters: unbounded documents would cost
// quadratic time or blow up in memory. The DOM's own walks (copy, text, release) recurse per level.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

inline constexpr int kMaxXmlDepth = 256;                     // levels of nested elements
inline constexpr qsizetype kMaxXmlLength = qsizetype(1024) * 1024; // characters of a text, bytes of a file
inline constexpr int kMaxXmlAttributes = 256;                // attributes of one element
inline constexpr qsizetype kMaxXmlDoctypeLength = 4096;      // characters of the document type declaration
inline constexpr int kMaxXmlEntityReferences = 1024;         // references to entities the document declares

// Where a document leaves its bounds and why (a sentence without a final stop).
struct TXmlBoundsProblem {
    qsizetype Offset = 0; // characters (bytes for a file's bytes) from the start
    qint64 Line = 1;      // 1-based, counted in line feeds
    qint64 Column = 1;    // 1-based, in the units of Offset
    QString Reason;
};

// The first bound the text breaks, or nothing. One pass, no recursion; markup is recognised as the
// reader recognises it, so a well-formed document is measured exactly (nesting that a declared
// entity adds is left to the reader's consumer).
std::optional<TXmlBoundsProblem> FindXmlBoundsProblem(QStringView sText);
// The same for a file's bytes: UTF-16 (by byte-order mark or a first "<" of two bytes) is read as
// such, every other encoding as the ASCII characters that make up the markup.
std::optional<TXmlBoundsProblem> FindXmlBoundsProblem(QByteArrayView data);
