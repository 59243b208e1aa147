// Where the activation goes when a box or a dialog of a tray program closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QWidget>

#include "platform/topwindows.h"
#include "tests/common/testing.h"

namespace {

using testing_support::PumpUntil;

class ActivationBack : public ::testing::Test {
protected:
    void SetUp() override { win::KeepWindowsOffTaskbar(); }

    static bool Activate(QWidget& w) {
        w.show();
        w.activateWindow();
        return PumpUntil([&] { return QApplication::activeWindow() == &w; });
    }
};

// A box over a dialog over the main window: each close hands the activation
// back one step, as each was opened.
TEST_F(ActivationBack, EachClosedWindowGivesItBackToTheOneActiveWhenItOpened) {
    QWidget main;
    QDialog dialog;
    QDialog box;
    ASSERT_TRUE(Activate(main));
    ASSERT_TRUE(Activate(dialog));
    ASSERT_TRUE(Activate(box));

    box.done(QDialog::Accepted);
    EXPECT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == &dialog; }));
    dialog.hide();
    EXPECT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == &main; }));
}

}  // namespace
