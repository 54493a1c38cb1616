/*
 * Measures a document's length, nesting, attributes, entity references and type declaration in one
 * forward walk and returns the first limit it breaks. Both FindXmlBoundsProblem overloads build a
 * TBoundsScanner over memory they do not own and call Scan(), which hands each construct to a
 * helper that returns the offset where the walk goes on. The first call of Problem() fills
 * fProblem, and that ends the walk. Malformed markup is not reported: an unclosed construct just
 * runs to the end of the text.
 */
#include "xmlbounds.h"

#include <QStringDecoder>

#include <string_view>

namespace {

// Walks the markup of a text of code units (UTF-16 characters or bytes). Comments, CDATA sections
// and instructions are skipped whole; in a start tag every "=" outside a quoted value is one
// attribute. Each unit is looked at a bounded number of times.
template <typename TUnit>
class TBoundsScanner {
public:
    TBoundsScanner(const TUnit *pUnits, qsizetype iLength, QLatin1String sUnitName)
        : fUnits(pUnits), fLength(iLength), fUnitName(sUnitName) {}

    // Good for one call per scanner, since fDepth, fEntityReferences and fProblem are not reset.
    std::optional<TXmlBoundsProblem> Scan()
    {
        // Checked before any walking, so the cost of the loop is capped. Exactly 1048576 units
        // still pass; one more is refused.
        if (fLength > kMaxXmlLength)
            return Problem(kMaxXmlLength, QStringLiteral("the document is longer than %1 %2").arg(kMaxXmlLength).arg(fUnitName));
        qsizetype i = 0;
        while (i < fLength && !fProblem) {
            if (At(i) == u'&') {
                i = EntityReference(i);
            } else if (At(i) != u'<') {
                ++i;
            } else if (StartsWith(i, u"<!--")) {
                // The search starts behind the four opening characters, so their dashes cannot
                // serve as the closing ones too.
                i = After(i + 4, u"-->");
            } else if (StartsWith(i, u"<![CDATA[")) {
                i = After(i + 9, u"]]>");
            } else if (StartsWith(i, u"<?")) {
                i = After(i + 2, u"?>");
            } else if (StartsWith(i, u"<!DOCTYPE")) {
                i = Doctype(i);
            } else if (StartsWith(i, u"</")) {
                // A stray end tag must not take the depth below zero, or later elements could nest
                // deeper than the limit unnoticed.
                if (fDepth > 0)
                    --fDepth;
                i = After(i + 2, u">");
            } else {
                i = StartTag(i);
            }
        }
        return fProblem;
    }

private:
    char16_t At(qsizetype i) const { return char16_t(fUnits[i]); }

    bool StartsWith(qsizetype i, std::u16string_view sMarkup) const
    {
        if (fLength - i < qsizetype(sMarkup.size()))
            return false;
        for (size_t k = 0; k < sMarkup.size(); ++k)
            if (At(i + qsizetype(k)) != sMarkup[k])
                return false;
        return true;
    }

    // The offset just past the next sMarkup at or after i; the end when there is none.
    qsizetype After(qsizetype i, std::u16string_view sMarkup) const
    {
        for (; i < fLength; ++i)
            if (StartsWith(i, sMarkup))
                return i + qsizetype(sMarkup.size());
        return fLength;
    }

    // Past the closing quote of the value opened at i.
    qsizetype AfterQuoted(qsizetype i)
    {
        const char16_t cQuote = At(i);
        // References inside the value count too. The loop's own ++i follows, hence the - 1: with
        // "&" right before the closing quote, i stays on the "&" and the quote is seen next.
        for (++i; i < fLength && At(i) != cQuote; ++i)
            if (At(i) == u'&')
                i = EntityReference(i) - 1;
        return i < fLength ? i + 1 : fLength;
    }

    // Counts a reference to a declared entity; character references and the five predefined
    // entities expand to one character.
    qsizetype EntityReference(qsizetype i)
    {
        ++i;
        if (i < fLength && At(i) == u'#')
            return i;
        for (std::u16string_view sName : {u"amp;", u"lt;", u"gt;", u"quot;", u"apos;"})
            if (StartsWith(i, sName))
                return i + qsizetype(sName.size());
        // For "&co;" the offset returned is that of "co;", which the caller passes over as
        // ordinary text. Reference 1024 is accepted; 1025 is the problem, reported at its "&".
        if (++fEntityReferences > kMaxXmlEntityReferences)
            Problem(i - 1, QStringLiteral("the document refers to its declared entities more than %1 times")
                               .arg(kMaxXmlEntityReferences));
        return i;
    }

    // The declaration with its internal subset, whose quoted values, comments and instructions may
    // hold any bracket.
    qsizetype Doctype(qsizetype iBegin)
    {
        bool bInSubset = false;
        qsizetype i = iBegin + 9;
        while (i < fLength) {
            if (i - iBegin > kMaxXmlDoctypeLength) {
                Problem(iBegin, QStringLiteral("the document type declaration is longer than %1 characters")
                                    .arg(kMaxXmlDoctypeLength));
                return fLength;
            }
            const char16_t c = At(i);
            if (c == u'"' || c == u'\'') {
                i = AfterQuoted(i);
            } else if (bInSubset && StartsWith(i, u"<!--")) {
                i = After(i + 4, u"-->");
            } else if (bInSubset && StartsWith(i, u"<?")) {
                i = After(i + 2, u"?>");
            } else {
                // Declarations inside the brackets end in a ">" of their own, so only one outside
                // the brackets closes the DOCTYPE.
                if (c == u'[')
                    bInSubset = true;
                else if (c == u']')
                    bInSubset = false;
                else if (c == u'>' && !bInSubset)
                    return i + 1;
                ++i;
            }
        }
        return fLength;
    }

    qsizetype StartTag(qsizetype iBegin)
    {
        int iAttributes = 0;
        qsizetype i = iBegin + 1;
        // Quoted values are jumped whole, so a ">" or "=" inside one neither ends the tag nor
        // counts: a="x>y" b="1=2" makes two attributes.
        while (i < fLength && At(i) != u'>') {
            if (At(i) == u'"' || At(i) == u'\'') {
                i = AfterQuoted(i);
                continue;
            }
            if (At(i) == u'=' && ++iAttributes > kMaxXmlAttributes) {
                Problem(iBegin, QStringLiteral("an element has more than %1 attributes").arg(kMaxXmlAttributes));
                return fLength;
            }
            ++i;
        }
        // With i on the ">", a "/" right before it marks an element that no end tag will follow;
        // counting it would leave fDepth one too high from there on.
        const bool bEmptyElement = i < fLength && At(i - 1) == u'/';
        if (!bEmptyElement && ++fDepth > kMaxXmlDepth)
            Problem(iBegin, QStringLiteral("the document is nested deeper than %1 levels").arg(kMaxXmlDepth));
        return i < fLength ? i + 1 : fLength;
    }

    std::optional<TXmlBoundsProblem> Problem(qsizetype iOffset, const QString &sReason)
    {
        if (fProblem)
            return fProblem;
        TXmlBoundsProblem problem;
        problem.Offset = iOffset;
        problem.Reason = sReason;
        qsizetype iLineStart = 0;
        for (qsizetype i = 0; i < iOffset && i < fLength; ++i) {
            if (At(i) == u'\n') {
                ++problem.Line;
                iLineStart = i + 1;
            }
        }
        problem.Column = iOffset - iLineStart + 1;
        fProblem = problem;
        return fProblem;
    }

    const TUnit *fUnits;
    qsizetype fLength;
    QLatin1String fUnitName;
    int fDepth = 0;
    int fEntityReferences = 0;
    std::optional<TXmlBoundsProblem> fProblem;
};

// FF FE, or "<" then 0, means little-endian; FE FF, or 0 then "<", means big-endian. The caller
// tells the two apart by the first byte alone.
bool IsUtf16(QByteArrayView data)
{
    if (data.size() < 2)
        return false;
    const uchar c0 = uchar(data[0]), c1 = uchar(data[1]);
    return (c0 == 0xFF && c1 == 0xFE) || (c0 == 0xFE && c1 == 0xFF) || (c0 == '<' && c1 == 0) || (c0 == 0 && c1 == '<');
}

} // namespace

std::optional<TXmlBoundsProblem> FindXmlBoundsProblem(QStringView sText)
{
    return TBoundsScanner<char16_t>(sText.utf16(), sText.size(), QLatin1String("characters")).Scan();
}

std::optional<TXmlBoundsProblem> FindXmlBoundsProblem(QByteArrayView data)
{
    const auto *pBytes = reinterpret_cast<const uchar *>(data.data());
    // An oversized file is not decoded; the byte scan below refuses it by its length at once. For
    // a decoded file, Offset and Column count UTF-16 characters.
    if (data.size() <= kMaxXmlLength && IsUtf16(data)) {
        const bool bBigEndian = uchar(data[0]) == 0xFE || uchar(data[0]) == 0;
        QStringDecoder decoder(bBigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE);
        const QString sText = decoder.decode(data);
        return FindXmlBoundsProblem(QStringView(sText));
    }
    // In UTF-8 every byte of a multi-byte character is 0x80 or above, so none can be mistaken for
    // markup.
    return TBoundsScanner<uchar>(pBytes, data.size(), QLatin1String("bytes")).Scan();
}
