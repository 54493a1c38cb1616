#pragma once

// The reading side of the HTTP client: an HTTP/1.1 reply taken apart as its bytes arrive, and the
// decoding of a compressed body. Private to platform/net; only httpcli.cpp includes it.

#include <QByteArray>
#include <QList>
#include <QPair>

#include <utility>

#include <zlib.h>

// Reads one HTTP/1.1 reply as it arrives: status line, header lines, then the body by length, in
// chunks or up to the close of the connection. Only unparsed bytes are kept (a partial line at most),
// so what it holds is bounded by what the caller lets in.
class TReplyReader {
public:
    enum TStep { rsNeedMore,
                 rsHeadersDone,
                 rsComplete,
                 rsBroken };

    void Append(const QByteArray &Data) { fPending += Data; }

    // Parses what was appended; body bytes are appended to Body (still encoded as sent).
    TStep Next(QByteArray &Body)
    {
        qsizetype iPos = 0;
        const TStep eStep = Parse(iPos, Body);
        fPending.remove(0, iPos);
        return eStep;
    }

    // The peer closed the connection: a body without length ends here; anything else was cut short.
    bool CompleteOnClose() const { return fState == psBody && fBodyMode == bmUntilClose; }
    bool AnyReplyByte() const { return fAnyByte || !fPending.isEmpty(); }
    bool Done() const { return fState == psDone; }
    // Another request may follow on this connection.
    bool KeepAlive() const { return fKeepAlive && fPending.isEmpty(); }

    int Status() const { return fStatus; }
    QByteArray Reason() const { return fReason; }
    qint64 ContentLength() const { return fBodyMode == bmLength ? fRemaining : -1; }

    QByteArray Header(const QByteArray &Name) const
    {
        QByteArray Value;
        for (const auto &Header : fHeaders)
            if (Header.first == Name)
                Value += (Value.isEmpty() ? QByteArray() : QByteArray(", ")) + Header.second;
        return Value;
    }

private:
    enum TState { psStatusLine,
                  psHeaders,
                  psBody,
                  psChunkSize,
                  psChunkData,
                  psChunkEnd,
                  psTrailer,
                  psDone };
    enum TBodyMode { bmNone,
                     bmLength,
                     bmChunked,
                     bmUntilClose };

    bool TakeLine(qsizetype &iPos, QByteArray &Line)
    {
        // A line that arrives in many pieces is searched once, not again from its start each time.
        const qsizetype iEnd = fPending.indexOf('\n', iPos + fLineScanned);
        if (iEnd < 0) {
            fLineScanned = fPending.size() - iPos;
            return false;
        }
        fLineScanned = 0;
        Line = fPending.mid(iPos, iEnd - iPos);
        if (Line.endsWith('\r'))
            Line.chop(1);
        iPos = iEnd + 1;
        return true;
    }

    void TakeBody(qsizetype &iPos, QByteArray &Body, qint64 iMax)
    {
        const qint64 iCount = qMin<qint64>(iMax, fPending.size() - iPos);
        Body.append(fPending.constData() + iPos, qsizetype(iCount));
        iPos += qsizetype(iCount);
        fRemaining -= iCount;
    }

    bool ParseStatusLine(const QByteArray &Line)
    {
        // "HTTP/1.1 200 OK"; the reason may be empty or missing
        if (!Line.startsWith("HTTP/1.") || Line.size() < 12 || Line.at(8) != ' ')
            return false;
        bool bOk = false;
        fStatus = Line.mid(9, 3).toInt(&bOk);
        if (!bOk || fStatus < 100 || fStatus > 999 || (Line.size() > 12 && Line.at(12) != ' '))
            return false;
        fHttp11 = Line.at(7) == '1';
        fReason = Line.mid(13);
        fHeaders.clear();
        return true;
    }

    bool ParseHeaderLine(const QByteArray &Line)
    {
        const qsizetype iColon = Line.indexOf(':');
        if (iColon <= 0)
            return false;
        fHeaders.append({Line.left(iColon).trimmed().toLower(), Line.mid(iColon + 1).trimmed()});
        return true;
    }

    // Chooses how the body is delimited (RFC 9112, 6.3).
    bool StartBody()
    {
        const QByteArray Connection = Header("connection").toLower();
        fKeepAlive = fHttp11 ? !Connection.contains("close") : Connection.contains("keep-alive");
        const QByteArray Transfer = Header("transfer-encoding").toLower();
        const QByteArray Length = Header("content-length");
        if (fStatus == 204 || fStatus == 304) {
            fBodyMode = bmNone;
        } else if (!Transfer.isEmpty()) {
            if (!Transfer.endsWith("chunked"))
                return false;
            fBodyMode = bmChunked;
        } else if (!Length.isEmpty()) {
            bool bOk = false;
            fRemaining = Length.toLongLong(&bOk);
            if (!bOk || fRemaining < 0 || Length.contains(','))
                return false;
            fBodyMode = bmLength;
        } else {
            fBodyMode = bmUntilClose;
            fKeepAlive = false;
        }
        fState = fBodyMode == bmNone || (fBodyMode == bmLength && fRemaining == 0) ? psDone
                 : fBodyMode == bmChunked                                          ? psChunkSize
                                                                                   : psBody;
        return true;
    }

    TStep Parse(qsizetype &iPos, QByteArray &Body)
    {
        if (iPos < fPending.size())
            fAnyByte = true;
        QByteArray Line;
        for (;;) {
            switch (fState) {
            case psStatusLine:
                if (!TakeLine(iPos, Line))
                    return rsNeedMore;
                if (!ParseStatusLine(Line))
                    return rsBroken;
                fState = psHeaders;
                break;
            case psHeaders:
                if (!TakeLine(iPos, Line))
                    return rsNeedMore;
                if (!Line.isEmpty()) {
                    if (!ParseHeaderLine(Line))
                        return rsBroken;
                    break;
                }
                if (fStatus < 200 && fStatus != 101) { // an interim answer: the real one follows
                    fState = psStatusLine;
                    break;
                }
                if (fStatus == 101 || !StartBody())
                    return rsBroken;
                return rsHeadersDone;
            case psBody:
                TakeBody(iPos, Body, fBodyMode == bmLength ? fRemaining : fPending.size());
                if (fBodyMode == bmLength && fRemaining == 0) {
                    fState = psDone;
                    break;
                }
                return rsNeedMore;
            case psChunkSize: {
                if (!TakeLine(iPos, Line))
                    return rsNeedMore;
                const qsizetype iExtension = Line.indexOf(';'); // chunk extensions are ignored
                const QByteArray Size = (iExtension < 0 ? Line : Line.left(iExtension)).trimmed();
                bool bOk = false;
                fRemaining = Size.toLongLong(&bOk, 16);
                if (!bOk || fRemaining < 0 || Size.isEmpty())
                    return rsBroken;
                fState = fRemaining == 0 ? psTrailer : psChunkData;
                break;
            }
            case psChunkData:
                TakeBody(iPos, Body, fRemaining);
                if (fRemaining > 0)
                    return rsNeedMore;
                fState = psChunkEnd;
                break;
            case psChunkEnd:
                if (!TakeLine(iPos, Line))
                    return rsNeedMore;
                if (!Line.isEmpty())
                    return rsBroken;
                fState = psChunkSize;
                break;
            case psTrailer:
                if (!TakeLine(iPos, Line))
                    return rsNeedMore;
                if (Line.isEmpty())
                    fState = psDone;
                break;
            case psDone:
                return rsComplete;
            }
        }
    }

    QByteArray fPending;
    qsizetype fLineScanned = 0; // bytes of the unfinished line at the start of fPending known to hold no line end
    TState fState = psStatusLine;
    TBodyMode fBodyMode = bmNone;
    qint64 fRemaining = 0;
    int fStatus = 0;
    bool fHttp11 = true;
    bool fKeepAlive = false;
    bool fAnyByte = false;
    QByteArray fReason;
    QList<QPair<QByteArray, QByteArray>> fHeaders;
};

// Decodes a gzip or deflate reply body as it arrives. The client asks for these encodings itself
// and decodes them here, because the network layer's own decoding accepts a stream that was cut
// short. Several gzip members one after another are one body.
class TBodyDecoder {
public:
    TBodyDecoder() = default;
    ~TBodyDecoder() { Stop(); }
    TBodyDecoder(const TBodyDecoder &) = delete;
    TBodyDecoder &operator=(const TBodyDecoder &) = delete;

    // "gzip", "x-gzip" or "deflate"; false for any other encoding.
    bool Start(const QByteArray &Encoding)
    {
        Stop();
        fStream = {};
        fRawDeflateTried = false;
        fHeld.clear();
        fDeflate = Encoding == "deflate";
        if (!fDeflate && Encoding != "gzip" && Encoding != "x-gzip")
            return false;
        // 15 + 32: zlib or gzip header, told apart by the header itself
        fActive = inflateInit2(&fStream, 15 + 32) == Z_OK;
        fEnded = false;
        return fActive;
    }

    bool Active() const { return fActive; }
    bool Ended() const { return fEnded; }

    enum TFeedResult { frOk, frDamaged, frTooLarge };

    // Appends the decoded bytes of Input to Output, stopping once Output would grow past iLimit
    // bytes (a small compressed body can unpack to gigabytes).
    TFeedResult Feed(const QByteArray &Input, QByteArray &Output, qint64 iLimit)
    {
        // Whether "deflate" came without its zlib wrapper shows only once the wrapper's second byte
        // is in, perhaps in a later piece than the first: until anything comes out, what came in is
        // kept for the retry (the wrapper is 2 bytes, so little is kept).
        const bool bMayRetry = fDeflate && !fRawDeflateTried && fStream.total_out == 0
                               && fHeld.size() + Input.size() <= ciMaxHeldBytes;
        if (bMayRetry)
            fHeld += Input;
        else
            fHeld.clear();
        fStream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Input.constData()));
        fStream.avail_in = uInt(Input.size());
        char Chunk[16384];
        for (;;) {
            if (fEnded) {
                if (fStream.avail_in == 0)
                    return frOk;
                if (fDeflate || inflateReset(&fStream) != Z_OK)
                    return frDamaged; // bytes after the end of the body
                fEnded = false;
            }
            fStream.next_out = reinterpret_cast<Bytef *>(Chunk);
            fStream.avail_out = sizeof Chunk;
            const int iResult = inflate(&fStream, Z_NO_FLUSH);
            Output.append(Chunk, qsizetype(sizeof Chunk - fStream.avail_out));
            if (Output.size() > iLimit)
                return frTooLarge;
            if (iResult == Z_STREAM_END) {
                fEnded = true;
                continue;
            }
            if (iResult == Z_DATA_ERROR && bMayRetry && fStream.total_out == 0)
                return RetryAsRawDeflate(Output, iLimit);
            if (iResult != Z_OK && iResult != Z_BUF_ERROR)
                return frDamaged;
            // all input taken and nothing left inside zlib, or no progress possible without more input
            if ((fStream.avail_in == 0 && fStream.avail_out != 0) || iResult == Z_BUF_ERROR)
                return frOk;
        }
    }

    void Reset()
    {
        Stop();
        fEnded = false;
    }

private:
    // Some servers send "deflate" without the zlib wrapper the standard asks for.
    TFeedResult RetryAsRawDeflate(QByteArray &Output, qint64 iLimit)
    {
        Stop();
        fStream = {};
        fRawDeflateTried = true;
        const QByteArray Held = std::exchange(fHeld, QByteArray());
        fActive = inflateInit2(&fStream, -15) == Z_OK;
        return fActive ? Feed(Held, Output, iLimit) : frDamaged;
    }

    void Stop()
    {
        if (fActive)
            inflateEnd(&fStream);
        fActive = false;
    }

    z_stream fStream {};
    bool fActive = false;
    bool fEnded = false;
    bool fDeflate = false;
    bool fRawDeflateTried = false;
    static constexpr qsizetype ciMaxHeldBytes = qsizetype(64) * 1024;
    QByteArray fHeld; // the input so far, while nothing came out and a raw retry may follow
};
