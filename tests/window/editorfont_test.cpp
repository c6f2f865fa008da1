// Clicks in the main window's editor land at the characters drawn under the
// pointer, whatever font a style sheet or the screen's scale would bring:
// the test finds the characters in the pixels the editor drew and clicks
// them with real mouse clicks. Run once plain and once each with a style
// sheet and at the scales 1.5 and 2 (see CMakeLists.txt).

#include "forms/Unit1.h"

#include "platform/application.h"
#include "tests/window/guitest.h"
#include "tests/window/xinput.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QImage>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using guitest::showAndFocus;
using guitest::waitUntil;

namespace {

// The columns of the six marks along the line.
const std::vector<int> kColumns{6, 12, 19, 25, 31, 38};

// The horizontal extent of one drawn mark, in the viewport's logical
// coordinates.
struct Ink
{
    double left;
    double right;
};

// The runs of dark columns of the first text row, as drawn.
std::vector<Ink> inkAlongTheFirstRow(const QImage &image, int rowHeight)
{
    const double ratio = image.devicePixelRatio();
    const int rows = std::min(image.height(), int(rowHeight * ratio) + 2);
    std::vector<Ink> found;
    int start = -1;
    for (int x = 0; x <= image.width(); ++x) {
        bool dark = false;
        for (int y = 0; x < image.width() && y < rows && !dark; ++y)
            dark = qGray(image.pixel(x, y)) < 128;
        if (dark && start < 0)
            start = x;
        if (!dark && start >= 0) {
            found.push_back({start / ratio, x / ratio});
            start = -1;
        }
    }
    return found;
}

class ClickToCaret : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.connected());
        Application->CreateForm(Form1);
        ASSERT_TRUE(showAndFocus(Form1, x));
    }

    void TearDown() override
    {
        delete Form1;
        Form1 = nullptr;
    }

    // Two clicks close together would make a double click, which selects
    // a word.
    void clickApart(const QWidget *widget, QPointF local)
    {
        const qint64 interval = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100;
        if (sinceLastClick_.isValid())
            waitUntil([&] { return sinceLastClick_.elapsed() > interval; }, int(interval) + 1000);
        x.clickAtF(widget, local);
        sinceLastClick_.start();
    }

    XInput x;

private:
    QElapsedTimer sinceLastClick_;
};

TEST_F(ClickToCaret, LandsAtTheCharacterDrawnUnderThePointer)
{
    TRichEdit *editor = Form1->RichEdit1;
    QString line(kColumns.back() + 4, u' ');
    for (const int column : kColumns)
        line[column] = u'M';
    editor->SetText(line);
    auto *area = editor->findChild<QAbstractScrollArea *>();
    ASSERT_NE(area, nullptr);
    QWidget *viewport = area->viewport();

    std::vector<Ink> ink;
    waitUntil(
        [&] {
            ink = inkAlongTheFirstRow(viewport->grab().toImage(), editor->fontMetrics().lineSpacing());
            return ink.size() == kColumns.size();
        },
        5000);
    ASSERT_EQ(ink.size(), kColumns.size()) << "marks drawn";

    // Each mark clicked a little left of its middle, in the left half of
    // its cell: the caret goes before it.
    const double y = editor->fontMetrics().lineSpacing() / 2.0;
    std::vector<qsizetype> carets;
    for (const Ink &mark : ink) {
        const double width = mark.right - mark.left;
        // From the end of the line, where no click here puts it.
        editor->SetSelStart(line.size());
        clickApart(viewport, QPointF(mark.left + width / 4, y));
        waitUntil([&] { return editor->SelStart() != line.size(); }, 2000);
        carets.push_back(editor->SelStart());
        EXPECT_EQ(editor->SelLength(), 0);
    }
    EXPECT_EQ(carets, std::vector<qsizetype>(kColumns.begin(), kColumns.end()));

    // The same characters, measured: each mark's ink inside its cell.
    const QFontMetricsF metrics(editor->font());
    const double cell = metrics.horizontalAdvance(QString(100, u'M')) / 100.0;
    for (size_t i = 0; i < ink.size(); ++i) {
        const double middle = (ink[i].left + ink[i].right) / 2;
        const double cellLeft = 2 + kColumns[i] * cell;
        EXPECT_GT(middle, cellLeft) << "mark " << i;
        EXPECT_LT(middle, cellLeft + cell) << "mark " << i;
    }
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!TApplication::DisplayAvailable(argc, argv)) {
        std::fputs("editorfont_test needs an X display (DISPLAY)\n", stderr);
        return 1;
    }
    // Qt takes -stylesheet FILE from the arguments.
    TApplication application(argc, argv);
    Application->Initialize();
    Application->SetTitle(QStringLiteral("Halvex"));
    return RUN_ALL_TESTS();
}
