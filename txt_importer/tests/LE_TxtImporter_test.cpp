// The exported function through the shared library, with its dialogs driven offscreen.
#include "LE_TxtImporter.h"

#include <cvplatform/Paths.h>

#include "LateFifoWriter.h"
#include "TempFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Once this many milliseconds have passed since the driver was built, any open QDialog is rejected
// whatever its kind. A dialog the driver does not recognise then ends instead of stalling the
// suite.
constexpr int DeadlineMs = 10000;

// Answers the modal dialogs that the importer opens: picks `file` in the file dialog (or
// cancels it when empty) and closes any message box, keeping its text.
class DialogDriver
{
public:
    // The timer starts here, so the driver must exist before open() shows a dialog. Its 10 ms
    // ticks are delivered by whatever event loop runs while the dialog is open.
    explicit DialogDriver(std::string file) : file_(std::move(file))
    {
        poll_.setInterval(10);
        QObject::connect(&poll_, &QTimer::timeout, [this] { answer(); });
        poll_.start();
        clock_.start();
    }

    bool sawFileDialog() const { return sawFileDialog_; }
    // Empty when no message box appeared. When several appear, only the last box's text is kept.
    const QString &message() const { return message_; }

private:
    void answer()
    {
        // With no modal widget this is null, every qobject_cast below yields null, and the tick
        // does nothing.
        QWidget *modal = QApplication::activeModalWidget();
        if (clock_.elapsed() > DeadlineMs) { // never hang: give up on whatever is open
            if (auto *dialog = qobject_cast<QDialog *>(modal)) dialog->reject();
            return;
        }
        if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            sawFileDialog_ = true;
            // Typed, as an operator may: the dialog's file list fills in later.
            auto *name = files->findChild<QLineEdit *>("fileNameEdit");
            // An empty file_ means cancel. A missing fileNameEdit child also cancels, so the test
            // gets LE_TXT_NOTHING rather than a stuck dialog.
            if (file_.empty() || name == nullptr) {
                files->reject();
            } else {
                name->setText(QString::fromStdString(file_));
                static_cast<QDialog *>(files)->accept(); // public in QDialog
            }
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            message_ = box->text();
            box->accept();
        }
    }

    std::string file_;
    QTimer poll_;
    QElapsedTimer clock_;
    bool sawFileDialog_ = false;
    QString message_;
};

class LE_TxtImporterTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // argc and argv are static because QApplication keeps references to them for its whole
        // lifetime. A single app serves every test in the suite.
        static int argc = 1;
        static char name[] = "LE_TxtImporter_test";
        static char *argv[] = {name, nullptr};
        static QApplication app(argc, argv);
    }

    // Each call writes the same lamp.txt, replacing the previous contents, which lets the looped
    // cases reuse one path.
    std::string fileWith(const std::string &text)
    {
        const std::string path = folder_.file("lamp.txt");
        EXPECT_TRUE(cvp::writeFileAtomically(path, text));
        return path;
    }

    // Calls the export with room for `room` pairs in each column; the arrays start at -1.
    int32_t open(DialogDriver &, int32_t room = 4000)
    {
        // Filling with -1 and setting count_ to -1 lets untouched() detect any write the importer
        // makes.
        x_.assign(static_cast<std::size_t>(room), -1.0);
        y_.assign(static_cast<std::size_t>(room), -1.0);
        count_ = -1;
        return LE_OpenTxtFile(x_.data(), room, y_.data(), room, &count_, nullptr, nullptr, nullptr);
    }

    // True only while count_ and every element of both columns are still -1; refused loads must
    // leave the caller's buffers as they were.
    bool untouched() const
    {
        const auto minusOne = [](double v) { return v == -1.0; };
        return count_ == -1 && std::all_of(x_.begin(), x_.end(), minusOne) &&
               std::all_of(y_.begin(), y_.end(), minusOne);
    }

    cvp::test::TempFolder folder_;
    std::vector<double> x_, y_;
    int32_t count_ = -1;
};

TEST_F(LE_TxtImporterTest, DeliversThePairsOfTheChosenFile)
{
    DialogDriver driver(fileWith("300\t1.5\r\n301\t1.75\r\n302\t2.0\r\n"));
    ASSERT_EQ(open(driver), LE_TXT_LOADED);
    EXPECT_TRUE(driver.sawFileDialog());
    EXPECT_TRUE(driver.message().isEmpty());
    ASSERT_EQ(count_, 3);
    EXPECT_EQ(std::vector<double>(x_.begin(), x_.begin() + 3),
              (std::vector<double>{300, 301, 302}));
    EXPECT_EQ(std::vector<double>(y_.begin(), y_.begin() + 3), (std::vector<double>{1.5, 1.75, 2}));
    // With room for 4000 pairs, the element just past the three loaded pairs is still -1.
    EXPECT_EQ(x_[3], -1.0); // nothing beyond the pairs
}

TEST_F(LE_TxtImporterTest, CancellingLoadsNothing)
{
    DialogDriver driver("");
    EXPECT_EQ(open(driver), LE_TXT_NOTHING);
    EXPECT_TRUE(driver.sawFileDialog());
    EXPECT_TRUE(untouched());
}

TEST_F(LE_TxtImporterTest, RefusedFilesAreExplainedAndChangeNothing)
{
    struct Case {
        const char *name;
        std::string text;
        int32_t room;
        const char *says;
    } cases[] = {
        {"text", "Wavelength\tIrradiance\n", 4000, "Not two finite numbers on line 1"},
        {"non-finite", "300\t1\n301\t1e999\n", 4000, "Not two finite numbers on line 2"},
        {"descending", "301\t1\n300\t1\n", 4000, "does not ascend at line 2"},
        {"more than the caller's room", "1 1\n2 2\n3 3\n", 2, "More than 2 value pairs."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh driver per case resets its clock, its message and the file it picks.
        DialogDriver driver(fileWith(c.text));
        EXPECT_EQ(open(driver, c.room), LE_TXT_NOTHING);
        EXPECT_TRUE(driver.message().contains(c.says)) << driver.message().toStdString();
        EXPECT_TRUE(untouched());
    }
}

// Only a regular file of at most the size the system reads is read: a FIFO never blocks the
// program's window and a device never fills its memory.
TEST_F(LE_TxtImporterTest, OnlyRegularFilesOfBoundedSizeAreRead)
{
    const std::string fifo = folder_.file("fifo.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = fileWith("");
    // One byte over MaxReadFileSize is enough to be refused by size; truncate gives the file that
    // length without writing its contents.
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(cvp::MaxReadFileSize + 1)), 0);
    const struct {
        std::string path;
        const char *says;
    } cases[] = {
        {fifo, "The file cannot be read."},
        {big, "The file is larger than 64 MiB."},
        {"/dev/zero", "The file cannot be read."},
    };
    // Built before any case picks the FIFO, and alive until the test ends.
    const cvp::test::LateFifoWriter unblock(fifo);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        DialogDriver driver(c.path);
        EXPECT_EQ(open(driver), LE_TXT_NOTHING);
        EXPECT_TRUE(driver.message().contains(c.says)) << driver.message().toStdString();
        EXPECT_TRUE(untouched());
    }
}

TEST_F(LE_TxtImporterTest, MoreThanFourThousandPairsAreRefusedWhateverTheRoom)
{
    std::string text;
    // i runs from 0 to 4000 inclusive, so there are 4001 lines, one over the cap. Room for 5000
    // shows the cap holds even when the caller has more room.
    for (int i = 0; i <= 4000; ++i) text += std::to_string(i) + "\t1\n";
    DialogDriver driver(fileWith(text));
    EXPECT_EQ(open(driver, 5000), LE_TXT_NOTHING);
    EXPECT_TRUE(driver.message().contains("More than 4000 value pairs."));
    EXPECT_TRUE(untouched());
}

TEST_F(LE_TxtImporterTest, BadArgumentsAreRefusedWithoutADialog)
{
    // Each call has exactly one bad argument: null x, null y, null count, zero room or negative
    // room. No DialogDriver exists here, so a dialog opened by any of these calls would go
    // unanswered. count staying -1 shows that no call wrote it.
    double x[4], y[4];
    int32_t count = -1;
    EXPECT_EQ(LE_OpenTxtFile(nullptr, 4, y, 4, &count, nullptr, nullptr, nullptr), LE_TXT_BAD_ARGS);
    EXPECT_EQ(LE_OpenTxtFile(x, 4, nullptr, 4, &count, nullptr, nullptr, nullptr), LE_TXT_BAD_ARGS);
    EXPECT_EQ(LE_OpenTxtFile(x, 4, y, 4, nullptr, nullptr, nullptr, nullptr), LE_TXT_BAD_ARGS);
    EXPECT_EQ(LE_OpenTxtFile(x, 0, y, 4, &count, nullptr, nullptr, nullptr), LE_TXT_BAD_ARGS);
    EXPECT_EQ(LE_OpenTxtFile(x, 4, y, -1, &count, nullptr, nullptr, nullptr), LE_TXT_BAD_ARGS);
    EXPECT_EQ(count, -1);
}

} // namespace
