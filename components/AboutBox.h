// The about box both programs show: a borderless black box centred on the
// screen with the program's name in large yellow letters, an animated star
// field, four raised lines (author, release, update heading, update address)
// and a two-line notice in red. Created when wanted, shown modally, closed by
// a click on its background or on the star field (modal result 1), and freed
// by its caller. The two programs run this same code and differ only in the
// record below: a few places, the timer interval and their texts.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPoint>
#include <QRect>

#include "components/Label3d.h"
#include "components/Starfld.h"
#include "platform/timer.h"

// What one program's box looks like. Texts are 8-bit ANSI, already chosen
// for the program's language build (this library is built once for both).
struct TAboutBoxDesign {
    const char* programName;  // the big yellow line
    QRect programNameBounds;  // as stored with the form; it fits its text at creation
    QPoint authorAt;
    QPoint releaseAt;
    QPoint updateHeadingAt;
    QRect notice1Bounds;
    QRect notice2Bounds;
    unsigned timerInterval;  // ms; the platform timer ticks no faster than 10 ms
    // The creation handler enables the timer again before setting the texts
    // (it is enabled already, so this changes nothing; kept as designed).
    bool createEnablesTimer;

    const char* updateAddress;  // the same in every build
    const char* author;
    const char* release;
    const char* updateHeading;
    const char* notice1;
    const char* notice2;
};

class TAboutBox : public QDialog {
public:
    TAboutBox(const TAboutBoxDesign& design, QWidget* owner = nullptr);
    ~TAboutBox() override;

    static constexpr int kClientWidth = 427;
    static constexpr int kClientHeight = 309;

    // Controls the two boxes share under one name.
    TStarField* StarField1;
    QLabel* Label1;      // program name
    TLabel3D* Label3D1;  // author line
    TLabel3D* Label3D2;  // release line
    TLabel3D* Label3D4;  // the update address
    QLabel* Label2;      // notice, first line
    win::TTimer* Timer1;

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormHide();
    void Timer1Timer();
    void FormClick();
    void StarField1Click();

    const TAboutBoxDesign& Design() const { return design_; }

    void setVisible(bool visible) override;

protected:
    // The heading of the update address and the second notice line; each
    // program's box names them its own way.
    TLabel3D* UpdateHeading;
    QLabel* Notice2;

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TAboutBoxDesign design_;
    bool clicked_ = false;
};
