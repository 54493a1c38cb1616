// AES component stand-in and encrypted segment decryption. Expected cipher texts come from the
// openssl command, never from the code under test.
#include "platform/core/errors.h"
#include "platform/core/ansi.h"
#include "platform/crypto/aesencryption.h"
#include "plugin/webclient/unit_segmentdecrypt.h"
#include "tests/support/hive.h"
#include "tests/support/userfolders.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Used for both openssl and the component, and the source of the wrong-length IVs in the error
// tests. Keep it at 16 ASCII characters, so that it is also 16 bytes, one AES block.
const QString kSegmentIV = QStringLiteral("Tr3val!seIV-2026");  // 16 characters

// openssl enc -<cipher> [-nopad] -K <hex> -iv <hex> -a -A, plain text on stdin.
QByteArray OpensslEncrypt(const QString &sCipher, const QByteArray &key, const QByteArray &iv, const QByteArray &plain, bool bPad = false)
{
    // The key and IV go over as hex, which lets them hold zero bytes. -a with -A gives Base64 on a
    // single line, the form in which a segment carries its cipher text.
    QStringList args{QStringLiteral("enc"), u'-' + sCipher, QStringLiteral("-K"), QString::fromLatin1(key.toHex()),
                     QStringLiteral("-iv"), QString::fromLatin1(iv.toHex()), QStringLiteral("-a"), QStringLiteral("-A")};
    // Index 2 is the place right after the cipher name. Without padding openssl refuses a partial
    // block, so callers must then pass a multiple of 16 bytes.
    if (!bPad)
        args.insert(2, QStringLiteral("-nopad"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), args);
    // qFatal() ends the whole run. QVERIFY cannot be used here, because it returns without a value
    // on failure and this function returns a QByteArray.
    if (!openssl.waitForStarted(10000))
        qFatal("the openssl command is not available");
    openssl.write(plain);
    // openssl reads its input up to the end of the stream. Without closing the channel it would
    // keep waiting and the call below would run into its timeout.
    openssl.closeWriteChannel();
    openssl.waitForFinished(10000);
    if (openssl.exitCode() != 0)
        qFatal("openssl enc failed: %s", openssl.readAllStandardError().constData());
    return openssl.readAllStandardOutput().trimmed();
}

// Builds the key that openssl needs for a short reference prefix: 20 characters with iSize 24 get
// four zero bytes. The prefix must not be longer than iSize.
QByteArray KeyWithZeros(const QByteArray &prefix, int iSize)
{
    QByteArray key = prefix;
    key.append(QByteArray(iSize - prefix.size(), '\0'));
    return key;
}

// The encrypting side fills the last block; blanks here, so that the texts stay readable.
QByteArray BlankFilled(QByteArray plain)
{
    // Text that already fills its blocks gets nothing added, unlike PKCS7, which would append a
    // full block.
    while (plain.size() % 16 != 0)
        plain += ' ';
    return plain;
}

} // namespace

// The component tests drive TAESEncryption directly, and the segment tests go through
// doDecryptSegment(), which takes its IV from the settings. Those tests first call
// WriteSettings(), because the file stays as the previous row or slot left it. Cipher texts come
// from OpensslEncrypt(), so an error made alike in encrypting and decrypting cannot cancel itself
// out.
class TCryptoTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void componentMatchesOpenssl_data();
    void componentMatchesOpenssl();
    void componentRefusesBadKeyAndIV();
    void segmentDecrypts_data();
    void segmentDecrypts();
    void segmentErrors_data();
    void segmentErrors();
    void segmentWithoutMarkerUntouched_data();
    void segmentWithoutMarkerUntouched();
    void wrongIVGivesUnreadableText();
    void randomAndTruncatedCipherTexts();

private:
    void WriteSettings(const QString &sSegmentIV);
    // Holds the settings file and is the folder given to RedirectUserFolders(). It is deleted
    // together with the test object.
    QTemporaryDir fDir;
};

void TCryptoTest::WriteSettings(const QString &sSegmentIV)
{
    QString sBody = QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\Commerce]\r\n");
    // A null string leaves the value out and writes only the section header. Testing isEmpty()
    // instead would make a missing and an empty setting the same.
    if (!sSegmentIV.isNull()) // an empty value is written, unlike WriteMachineHive()
        sBody += QStringLiteral("\"SegmentIV\"=") + HiveString(sSegmentIV) + QStringLiteral("\r\n");
    QVERIFY(WriteHiveFile(fDir.filePath(QStringLiteral("registry/machine.reg")), sBody));
}

// QtTest runs this before the other slots, so the folders are redirected before the first
// WriteSettings(). If the folder is not valid, the remaining tests do not run.
void TCryptoTest::initTestCase()
{
    QVERIFY(fDir.isValid());
    RedirectUserFolders(fDir.path());
}

void TCryptoTest::componentMatchesOpenssl_data()
{
    QTest::addColumn<QString>("sCipher");
    // The enum travels through the table as an int and is cast back to TKeyLength in the test.
    QTest::addColumn<int>("iKeyLength");
    QTest::addColumn<bool>("bPad");
    QTest::addColumn<QString>("sPlain");
    QTest::newRow("aes-128-cbc") << "aes-128-cbc" << int(kl128) << false << "sixteen bytes!!!";
    QTest::newRow("aes-192-cbc") << "aes-192-cbc" << int(kl192) << false << "thirty-two bytes of plain text!!";
    QTest::newRow("aes-256-cbc") << "aes-256-cbc" << int(kl256) << false << "sixteen bytes!!!";
    // The five characters take 1 + 1 + 2 + 1 + 3 = 8 bytes in UTF-8, so PKCS7 adds eight bytes to
    // fill the block. It is the only row that is not a whole block by itself.
    QTest::newRow("aes-192-cbc, PKCS7") << "aes-192-cbc" << int(kl192) << true << "Zo\u00eb \u20ac";
}

void TCryptoTest::componentMatchesOpenssl()
{
    QFETCH(QString, sCipher);
    QFETCH(int, iKeyLength);
    QFETCH(bool, bPad);
    QFETCH(QString, sPlain);
    // The text has 32 characters and is cut to 16, 24 or 32 bytes to suit the row's key length.
    const QByteArray key = QByteArray("0123456789abcdefghijklmnopqrstuv").left(KeyLengthBytes(TKeyLength(iKeyLength)));
    const QByteArray expected = OpensslEncrypt(sCipher, key, AnsiFromString(kSegmentIV), sPlain.toUtf8(), bPad);

    TAESEncryption aes;
    aes.IVMode = userdefined;
    aes.SetIV(kSegmentIV);
    aes.AType = atCBC;
    // openssl was given the UTF-8 bytes of the text, so the component must encode the string the
    // same way for the row with non-ASCII letters to match.
    aes.Unicode = yesUni;
    aes.paddingMode = bPad ? PKCS7 : nopadding;
    aes.outputFormat = base64;
    // Has to be set before SetKey(), which checks the size of the key against it.
    aes.keyLength = TKeyLength(iKeyLength);
    aes.SetKey(key);
    QCOMPARE(aes.Encrypt(sPlain), expected);
    QCOMPARE(aes.Decrypt(expected), sPlain);
}

void TCryptoTest::componentRefusesBadKeyAndIV()
{
    TAESEncryption aes;
    const struct {
        TKeyLength keyLength;
        int iBytes;
    } sizes[] = {{kl128, 16}, {kl192, 24}, {kl256, 32}};
    for (const auto &size : sizes) {
        aes.keyLength = size.keyLength;
        // For a 128-bit key this tries 0, 15, 17 and 48 bytes. 48 is too long for all three key
        // lengths.
        for (int iWrong : {0, size.iBytes - 1, size.iBytes + 1, 48}) {
            try {
                aes.SetKey(QByteArray(iWrong, 'k'));
                QFAIL("a key of the wrong length was accepted");
            } catch (const Exception &e) {
                QCOMPARE(e.Message(), QStringLiteral("Keylength incorrect, must be %1").arg(size.iBytes));
            }
        }
        // After the refusals a key of the right size must still be accepted. The last round leaves
        // a good 32-byte key in the object, which the final check relies on.
        aes.SetKey(QByteArray(size.iBytes, 'k'));
    }
    // Lengths of 0, 5 and 17 characters. None is accepted, so the object still has no IV when the
    // last check asks it to decrypt.
    for (const QString &sIV : {QString(), QStringLiteral("short"), kSegmentIV + u'x'}) {
        try {
            aes.SetIV(sIV);
            QFAIL("an IV of the wrong length was accepted");
        } catch (const Exception &e) {
            QCOMPARE(e.Message(), QStringLiteral("IV length incorrect, must be 16"));
        }
    }
    // Without an IV nothing is decrypted, even with a good key.
    QVERIFY_THROWS_EXCEPTION(Exception, aes.Decrypt("AAAAAAAAAAAAAAAAAAAAAA=="));
}

void TCryptoTest::segmentDecrypts_data()
{
    QTest::addColumn<QString>("sReference");
    QTest::addColumn<QByteArray>("key");  // as openssl gets it
    QTest::addColumn<QByteArray>("plain");
    // The key is the part before the first hyphen, so "-0042-X" plays no role, and four zero bytes
    // bring it from 20 to 24.
    QTest::newRow("20-character prefix, 4 zero bytes") << "ABCDEFGHIJ0123456789-0042-X" << KeyWithZeros("ABCDEFGHIJ0123456789", 24)
                                                       << QByteArray("hello world, 32 bytes long text!");
    QTest::newRow("24-character prefix, no zero bytes") << "ABCDEFGHIJKLMNOPQRSTUVWX-1" << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWX")
                                                        << QByteArray("4111111111111111");
    // Without a hyphen the whole reference is the prefix. Seventeen is the shortest accepted
    // length and 24 the longest: segmentErrors() expects 16 and 25 to be refused.
    QTest::newRow("17 characters, no hyphen") << "WEB00000000000017" << KeyWithZeros("WEB00000000000017", 24)
                                              << BlankFilled("<settle><apiurl>https://x</apiurl></settle>");
    // The zero bytes after the card number are part of the expected result, so decryption must not
    // strip them. The explicit size of 32 is needed because a literal would otherwise end at its
    // first zero byte.
    QTest::newRow("fill bytes stay") << "ABCDEFGHIJ0123456789-1" << KeyWithZeros("ABCDEFGHIJ0123456789", 24)
                                     << QByteArray("4111111111111111\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 32);
    // The text takes 14 bytes in UTF-8, so two blanks fill the block.
    QTest::newRow("UTF-8 plain text") << "ABCDEFGHIJ0123456789-2" << KeyWithZeros("ABCDEFGHIJ0123456789", 24)
                                      << BlankFilled("Zo\xc3\xab \xe2\x82\xac 12/29");
    // The letter must enter the key as the single byte C9, not as two UTF-8 bytes. The literal is
    // split because the hex escape would otherwise also take in the letters B to F.
    QTest::newRow("prefix with a Latin-1 letter") << "\u00c9BCDEFGHIJ0123456789-3" << KeyWithZeros("\xc9" "BCDEFGHIJ0123456789", 24)
                                                  << QByteArray("0123456789abcdef");
    // A marker with nothing after it decrypts to an empty string. The key column stays empty
    // because openssl is not run for this row.
    QTest::newRow("empty cipher part") << "ABCDEFGHIJ0123456789-4" << QByteArray() << QByteArray();
}

void TCryptoTest::segmentDecrypts()
{
    QFETCH(QString, sReference);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    WriteSettings(kSegmentIV);
    const QByteArray cipher = plain.isEmpty() ? QByteArray() : OpensslEncrypt(QStringLiteral("aes-192-cbc"), key, AnsiFromString(kSegmentIV), plain);
    QString sSegment = QStringLiteral("ENCRYPTED:") + QString::fromLatin1(cipher);
    // Starts with other content, so the check below also proves that the copy is replaced when the
    // result is empty.
    QByteArray ansiCopy = "old";
    doDecryptSegment(sReference, sSegment, &ansiCopy);
    QCOMPARE(sSegment, QString::fromUtf8(plain));
    // The copy holds the decrypted text converted by AnsiFromString(), not the raw decrypted
    // bytes.
    QCOMPARE(ansiCopy, AnsiFromString(QString::fromUtf8(plain)));
    QString sWithoutCopy = QStringLiteral("ENCRYPTED:") + QString::fromLatin1(cipher);
    // The third argument may be left out, and the segment must come out the same.
    doDecryptSegment(sReference, sWithoutCopy);
    QCOMPARE(sWithoutCopy, sSegment);
}

void TCryptoTest::segmentErrors_data()
{
    QTest::addColumn<QString>("sIVSetting");  // null = missing
    QTest::addColumn<QString>("sReference");
    QTest::addColumn<QString>("sCipherPart");
    QTest::addColumn<QString>("sMessage");  // ends with "*" = prefix
    const QString sGood = QStringLiteral("ePWQck7WnslEpfxNa3TTJQ==");  // any whole block
    // The number in the message is the key size chosen for the prefix, not a hint for the prefix
    // length: up to 16 characters it is 16, and from 25 on it is 32.
    QTest::newRow("16-character prefix") << kSegmentIV << "ABCDEFGHIJ012345-1" << sGood << "Keylength incorrect, must be 16";
    QTest::newRow("short prefix") << kSegmentIV << "R1-2" << sGood << "Keylength incorrect, must be 16";
    QTest::newRow("empty reference") << kSegmentIV << "" << sGood << "Keylength incorrect, must be 16";
    QTest::newRow("25-character prefix") << kSegmentIV << "ABCDEFGHIJKLMNOPQRSTUVWXY-1" << sGood << "Keylength incorrect, must be 32";
    QTest::newRow("48-character prefix") << kSegmentIV << QString(48, u'A') << sGood << "Keylength incorrect, must be 32";
    QTest::newRow("invalid Base64") << kSegmentIV << "ABCDEFGHIJ0123456789-1" << "ePWQ*k7W" << "Cipher text is not valid Base64";
    // Twenty bytes are one block and four bytes over. The Base64 itself is valid, so only the
    // block check can refuse it.
    QTest::newRow("partial block") << kSegmentIV << "ABCDEFGHIJ0123456789-1" << QString::fromLatin1(QByteArray(20, 'x').toBase64())
                                   << "Cipher text of 20 bytes is not a whole number of 16-byte AES blocks";
    // A null string makes WriteSettings() leave the value out. A missing IV gives the same message
    // as one of the wrong length.
    QTest::newRow("missing IV setting") << QString() << "ABCDEFGHIJ0123456789-1" << sGood << "IV length incorrect, must be 16";
    QTest::newRow("IV of 15 characters") << kSegmentIV.left(15) << "ABCDEFGHIJ0123456789-1" << sGood << "IV length incorrect, must be 16";
    // Both the IV and the reference are bad here, which fixes the order of the checks: the IV
    // comes first.
    QTest::newRow("IV error before key error") << QStringLiteral("x") << "R1" << sGood << "IV length incorrect, must be 16";
}

void TCryptoTest::segmentErrors()
{
    QFETCH(QString, sIVSetting);
    QFETCH(QString, sReference);
    QFETCH(QString, sCipherPart);
    QFETCH(QString, sMessage);
    WriteSettings(sIVSetting);
    const QString sOriginal = QStringLiteral("ENCRYPTED:") + sCipherPart;
    QString sSegment = sOriginal;
    QByteArray ansiCopy = "untouched";
    try {
        doDecryptSegment(sReference, sSegment, &ansiCopy);
        QFAIL("no error");
    } catch (const Exception &e) {
        QCOMPARE(e.Message(), sMessage);
    }
    // After an error both arguments must be as before, so a caller still holds the encrypted
    // segment and never a half-finished result.
    QCOMPARE(sSegment, sOriginal);
    QCOMPARE(ansiCopy, QByteArray("untouched"));
}

void TCryptoTest::segmentWithoutMarkerUntouched_data()
{
    QTest::addColumn<QString>("sSegment");
    // The marker counts only in capitals, with its colon and at the very start. Everything else is
    // taken as plain text.
    QTest::newRow("lower-case marker") << "encrypted:ePWQck7WnslEpfxNa3TTJQ==";
    QTest::newRow("mixed-case marker") << "Encrypted:ePWQck7WnslEpfxNa3TTJQ==";
    QTest::newRow("no colon") << "ENCRYPTEDePWQck7WnslEpfxNa3TTJQ==";
    QTest::newRow("marker later") << " ENCRYPTED:ePWQck7WnslEpfxNa3TTJQ==";
    QTest::newRow("plain card number") << "4111111111111111";
    QTest::newRow("empty") << "";
}

void TCryptoTest::segmentWithoutMarkerUntouched()
{
    QFETCH(QString, sSegment);
    // Neither the missing IV nor the reference "R1" would be accepted for an encrypted segment, so
    // returning without an error shows that neither is looked at.
    WriteSettings(QString());  // nothing may be needed for a plain segment
    QString sCopy = sSegment;
    QByteArray ansiCopy = "untouched";
    doDecryptSegment(QStringLiteral("R1"), sCopy, &ansiCopy);
    QCOMPARE(sCopy, sSegment);
    QCOMPARE(ansiCopy, QByteArray("untouched"));
}

void TCryptoTest::wrongIVGivesUnreadableText()
{
    // Seventeen characters and the blanks after them fill two blocks: the second holds the final
    // '>' and fifteen blanks.
    const QByteArray plain("<a>settlement</a>               ");
    const QByteArray key = KeyWithZeros("ABCDEFGHIJ0123456789", 24);
    const QByteArray cipher = OpensslEncrypt(QStringLiteral("aes-192-cbc"), key, "AnotherIV-16char", plain);
    WriteSettings(kSegmentIV);
    QString sSegment = QStringLiteral("ENCRYPTED:") + QString::fromLatin1(cipher);
    // Must return without an exception: CBC has no integrity check, so a wrong IV shows only in
    // the text.
    doDecryptSegment(QStringLiteral("ABCDEFGHIJ0123456789-1"), sSegment);
    QVERIFY(sSegment != QString::fromLatin1(plain));
    // CBC: only the first block depends on the IV.
    QCOMPARE(sSegment.right(16), QString::fromLatin1(plain.right(16)));
}

void TCryptoTest::randomAndTruncatedCipherTexts()
{
    WriteSettings(kSegmentIV);
    const QByteArray key = KeyWithZeros("ABCDEFGHIJ0123456789", 24);
    // The 49 characters are filled up to 64 bytes, which gives 88 characters of Base64.
    const QByteArray valid = OpensslEncrypt(QStringLiteral("aes-192-cbc"), key, AnsiFromString(kSegmentIV),
                                            BlankFilled("<x>0123456789abcdef0123456789abcdef0123456789</x>"));
    // Mixes the Base64 characters with line breaks, a blank and characters outside that alphabet,
    // so the random texts reach different refusals.
    const QString sAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n \u00e9-_*");
    // The fixed seed gives the same inputs in every run, so a failure can be repeated.
    QRandomGenerator rng(4242);
    int iErrors = 0;
    int iDecrypted = 0;
    // Counts an attempt as decrypted or refused and accepts both. Only Exception is caught, so
    // another exception type or a crash still fails the test.
    auto attempt = [&](const QString &sCipherPart) {
        QString sSegment = QStringLiteral("ENCRYPTED:") + sCipherPart;
        QByteArray copy;
        try {
            doDecryptSegment(QStringLiteral("ABCDEFGHIJ0123456789-1"), sSegment, &copy);
            ++iDecrypted;
        } catch (const Exception &) {
            ++iErrors;
        }
    };
    for (qsizetype iCut = 0; iCut <= valid.size(); ++iCut)
        attempt(QString::fromLatin1(valid.left(iCut)));
    for (int i = 0; i < 3000; ++i) {
        QString sText;
        const int iLength = int(rng.bounded(0, 90));
        for (int c = 0; c < iLength; ++c)
            sText += sAlphabet.at(int(rng.bounded(qint64(sAlphabet.size()))));
        attempt(sText);
        // Between 0 and 79 random bytes in valid Base64, so these get past decoding. Only 0, 16,
        // 32, 48 and 64 bytes are whole blocks.
        QByteArray bytes(int(rng.bounded(0, 80)), '\0');
        for (char &b : bytes)
            b = char(rng.bounded(256));
        attempt(QString::fromLatin1(bytes.toBase64()));
    }
    // The cuts from 0 to 88 make 89 attempts, and two in each of the 3,000 rounds make 6,000, so
    // 6,089 must be accounted for.
    QCOMPARE(iErrors + iDecrypted, int(valid.size() + 1 + 6000));
    // Both counters must have moved, or the loops would have exercised only one of the two
    // outcomes.
    QVERIFY(iErrors > 0);
    QVERIFY(iDecrypted > 0);
}

// The application object is created before the test object and outlives it. The result of qExec()
// becomes the exit code, so a failed test gives a nonzero one.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TCryptoTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crypto.moc"
