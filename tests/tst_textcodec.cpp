/*
 * Checks that bytes turned into text by decodeText come back unchanged through encodeText. Bytes
 * that are valid UTF-8 are reported as such, and the rest are read as Windows-1252, one character
 * per byte. The last test starts from text instead: encodeText is asked for Windows-1252 and must
 * switch to UTF-8, reporting it, when that code page would lose or change the text.
 */
#include <QTest>
#include "common/TextCodec.h"

using namespace talvane;

class TestTextCodec : public QObject {
    Q_OBJECT
private slots:
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<TextEncoding>("encoding");
        // clang-format off
        QTest::newRow("empty") << QByteArray() << QString() << TextEncoding::Utf8;
        QTest::newRow("ASCII") << QByteArray("select 1") << "select 1" << TextEncoding::Utf8;
        QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9 \xe2\x82\xac") << "café €" << TextEncoding::Utf8;
        QTest::newRow("UTF-8 byte-order mark kept") << QByteArray("\xef\xbb\xbfx") << QChar(QChar::ByteOrderMark) + QString("x")
                                                    << TextEncoding::Utf8;
        QTest::newRow("Windows-1252 letters") << QByteArray("caf\xe9 \xff") << "café ÿ" << TextEncoding::Windows1252;
        QTest::newRow("Windows-1252 punctuation") << QByteArray("\x80 \x93x\x94 \x96 y \x85\x97\x99")
                                                  << "€ “x” – y …—™" << TextEncoding::Windows1252;
        // Each of these five bytes maps to the code point of the same number, 0x81 to U+0081, so
        // encoding can restore it.
        QTest::newRow("undefined bytes are the C1 controls")
            << QByteArray("\x81\x8d\x8f\x90\x9d") << QString("\u0081\u008d\u008f\u0090\u009d")
            << TextEncoding::Windows1252;
        // 0xE9 opens a three-byte UTF-8 sequence, but no byte follows, so the whole input is read
        // as Windows-1252.
        QTest::newRow("sequence cut off at the end") << QByteArray("caf\xe9") << "café" << TextEncoding::Windows1252;
        QTest::newRow("overlong UTF-8 is not UTF-8") << QByteArray("\xc0\xaf") << "À¯" << TextEncoding::Windows1252;
        // clang-format on
    }
    void decodes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(TextEncoding, encoding);
        const DecodedText decoded = decodeText(bytes);
        QCOMPARE(decoded.text, text);
        QCOMPARE(decoded.encoding, encoding);
        QCOMPARE(encodeText(decoded.text, decoded.encoding), bytes);
    }

    // Any byte sequence that is not UTF-8 comes back whole from its text.
    void everyByteRoundTrips()
    {
        QByteArray bytes;
        // The counter is an int so that it can drop to -1 and end the loop after byte 0.
        for (int b = 0xFF; b >= 0; --b)
            bytes.append(char(b));
        const DecodedText decoded = decodeText(bytes);
        QCOMPARE(decoded.encoding, TextEncoding::Windows1252);
        QCOMPARE(decoded.text.size(), 256);
        // Starts at the other value, so the comparison below passes only if encodeText sets it.
        TextEncoding used = TextEncoding::Utf8;
        QCOMPARE(encodeText(decoded.text, TextEncoding::Windows1252, &used), bytes);
        QCOMPARE(used, TextEncoding::Windows1252);
    }

    void fallsBackToUtf8_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TextEncoding>("used");
        QTest::newRow("fits") << "€ “x” – y" << TextEncoding::Windows1252;
        QTest::newRow("ASCII") << "plain" << TextEncoding::Windows1252;
        QTest::newRow("outside the code page") << "€ ж" << TextEncoding::Utf8;
        // Byte 0x80 would read back as the euro sign, not as U+0080.
        QTest::newRow("a C1 control the code page gives another meaning") << QString("\u0080") << TextEncoding::Utf8;
        // In Windows-1252 these two characters are the bytes C3 A9, which decodeText would take
        // for a single é in UTF-8.
        QTest::newRow("bytes that read back as UTF-8") << "Ã©" << TextEncoding::Utf8;
    }
    void fallsBackToUtf8()
    {
        QFETCH(QString, text);
        QFETCH(TextEncoding, used);
        TextEncoding got = TextEncoding::Utf8;
        const QByteArray bytes = encodeText(text, TextEncoding::Windows1252, &got);
        QCOMPARE(got, used);
        QCOMPARE(decodeText(bytes).text, text);
        if (used == TextEncoding::Utf8)
            QCOMPARE(bytes, text.toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
