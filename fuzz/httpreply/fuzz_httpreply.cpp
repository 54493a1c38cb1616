// The HTTP reply reader and the body decoder: no input crashes them or makes them hold more than the
// client's cap, and a reply reads the same whether it arrives in one piece or in many small ones
// (the network hands it over in whatever pieces it likes): the same end, status, headers and body,
// decoded the same.
//
// The first byte of an input chooses the size of the pieces (1 to 32768 bytes); the rest is what the
// web store sent.
#include "platform/net/httpreply.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Smaller than the client's 4 MiB so that a bomb costs little; the logic is the same.
constexpr qint64 kDecodedLimit = qint64(1) * 1024 * 1024;
// Feed() may overshoot its limit by one round of zlib output before it says so.
constexpr qint64 kDecoderRound = 16384;

void Require(bool bHolds)
{
    if (!bHolds)
        std::abort();
}

struct TOutcome {
    TReplyReader::TStep Last = TReplyReader::rsNeedMore;
    bool bCompleteOnClose = false;
    int iStatus = 0;
    QByteArray Reason;
    QByteArray Encoding;
    QByteArray Raw;     // the body as sent
    QByteArray Decoded; // the body decoded, when it is compressed
    bool bDecoding = false;
    bool bDamaged = false;
    bool bTooLarge = false;
    bool bEnded = false;
};

void Decode(TBodyDecoder &Decoder, const QByteArray &Body, TOutcome &Outcome)
{
    if (!Outcome.bDecoding || Outcome.bDamaged || Outcome.bTooLarge || Body.isEmpty())
        return;
    // As the client does: a fresh buffer each time, limited to the room left.
    const qint64 iRoom = kDecodedLimit - Outcome.Decoded.size();
    QByteArray Decoded;
    const TBodyDecoder::TFeedResult eResult = Decoder.Feed(Body, Decoded, iRoom);
    Require(Decoded.size() <= iRoom + kDecoderRound);
    Outcome.Decoded += Decoded;
    Outcome.bDamaged = eResult == TBodyDecoder::frDamaged;
    Outcome.bTooLarge = eResult == TBodyDecoder::frTooLarge;
}

// Reads Reply as the client does, appending it iPiece bytes at a time.
TOutcome Read(const QByteArray &Reply, qsizetype iPiece)
{
    TReplyReader Reader;
    TBodyDecoder Decoder;
    TOutcome Outcome;
    for (qsizetype iFrom = 0; iFrom < Reply.size(); iFrom += iPiece) {
        Reader.Append(Reply.mid(iFrom, iPiece));
        for (;;) {
            QByteArray Body;
            Outcome.Last = Reader.Next(Body);
            Require(Outcome.Raw.size() + Body.size() <= Reply.size());
            Outcome.Raw += Body;
            Decode(Decoder, Body, Outcome);
            if (Outcome.Last == TReplyReader::rsHeadersDone) {
                Outcome.Encoding = Reader.Header("content-encoding").trimmed().toLower();
                Outcome.bDecoding = !Outcome.Encoding.isEmpty() && Outcome.Encoding != "identity"
                                    && Decoder.Start(Outcome.Encoding);
                continue;
            }
            break;
        }
        if (Outcome.Last == TReplyReader::rsComplete || Outcome.Last == TReplyReader::rsBroken)
            break;
    }
    Outcome.bCompleteOnClose = Reader.CompleteOnClose();
    Outcome.iStatus = Reader.Status();
    Outcome.Reason = Reader.Reason();
    Outcome.bEnded = Outcome.bDecoding && Decoder.Ended();
    Require(Outcome.Last != TReplyReader::rsComplete || Reader.Done());
    return Outcome;
}

void RequireSame(const TOutcome &a, const TOutcome &b)
{
    Require(a.Last == b.Last);
    Require(a.bCompleteOnClose == b.bCompleteOnClose);
    Require(a.iStatus == b.iStatus && a.Reason == b.Reason && a.Encoding == b.Encoding);
    Require(a.Raw == b.Raw);
    Require(a.bDecoding == b.bDecoding);
    // Once over the limit, how far over depends on where the pieces ended.
    Require(a.bTooLarge == b.bTooLarge);
    if (a.bTooLarge)
        return;
    Require(a.bDamaged == b.bDamaged);
    if (!a.bDamaged)
        Require(a.Decoded == b.Decoded && a.bEnded == b.bEnded);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype iPiece = qsizetype(1) << (data[0] % 16);
    const QByteArray Reply(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const TOutcome Whole = Read(Reply, Reply.size() > 0 ? Reply.size() : 1);
    if (iPiece < Reply.size())
        RequireSame(Whole, Read(Reply, iPiece));
    return 0;
}
