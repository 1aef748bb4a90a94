// HTML turned into text without any GUI class: the rules mail bodies and rich descriptions rely
// on, and documents built to make a parser work for minutes.

#include "sources/shared/HtmlText.h"

#include <QtTest>

using tw::outlook::HtmlToText;

class TestHtmlText : public QObject {
    Q_OBJECT

private slots:
    void textOfTheDocument_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("blocks and inline")
            << "<html><head><title>T</title><style>p{color:red}</style></head><body><h1>Market</h1>"
               "<p>Forty <b>stalls</b> &amp; cider</p><p>9:00&ndash;16:00</p></body></html>"
            << QStringLiteral("Market\nForty stalls & cider\n9:00–16:00");
        QTest::newRow("white space runs") << "<p>  a \n\t b  </p>" << QStringLiteral("a b");
        QTest::newRow("line breaks") << "one<br>two<br><br>three" << QStringLiteral("one\ntwo\n\nthree");
        QTest::newRow("at most one empty line") << "a<br><br><br><br>b" << QStringLiteral("a\n\nb");
        QTest::newRow("pre keeps its spacing") << "<pre>x  = 1\n  y = 2</pre>" << QStringLiteral("x  = 1\n  y = 2");
        QTest::newRow("script and comments") << "<script>var a = '<p>no</p>';</script>yes<!-- not this -->" << QStringLiteral("yes");
        QTest::newRow("lists and tables") << "<ul><li>one<li>two</ul><table><tr><td>a</td><td>b</td></tr></table>"
                                          << QStringLiteral("one\ntwo\na\nb");
        QTest::newRow("no-break spaces") << "a&nbsp;&nbsp;b" << QStringLiteral("a b");
        QTest::newRow("broken markup") << "<div><p>open <b>bold <i>both</div> after" << QStringLiteral("open bold both\nafter");
        QTest::newRow("text alone") << "just text" << QStringLiteral("just text");
        QTest::newRow("empty") << QString() << QString();
    }
    void textOfTheDocument()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QCOMPARE(HtmlToText(html), text);
    }

    // Nested elements make the parser's work grow faster than the depth; the text past a depth
    // no real document reaches is left out, and the text before it is kept.
    void deeplyNestedDocumentsGiveTheirTextBeforeTheCut_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::newRow("div") << QStringLiteral("div");
        QTest::newRow("b") << QStringLiteral("b");
        QTest::newRow("table") << QStringLiteral("table");
    }
    void deeplyNestedDocumentsGiveTheirTextBeforeTheCut()
    {
        QFETCH(QString, tag);
        QString html = QStringLiteral("<p>start</p>");
        for (int i = 0; i < 200000; ++i)
            html += QLatin1Char('<') + tag + QLatin1Char('>');
        html += QStringLiteral("deep");
        const QString text = HtmlToText(html);
        QVERIFY2(text.startsWith(QLatin1String("start")), qPrintable(text.left(80)));
        QVERIFY(!text.contains(QLatin1String("deep")));
    }

    // Nesting that stays within the limit is read whole.
    void ordinaryNestingIsReadWhole()
    {
        QString html;
        for (int i = 0; i < 100; ++i)
            html += QStringLiteral("<div><table><tr><td>");
        html += QStringLiteral("inner");
        QCOMPARE(HtmlToText(html), QStringLiteral("inner"));
    }
};

QTEST_GUILESS_MAIN(TestHtmlText)
#include "tst_htmltext.moc"
