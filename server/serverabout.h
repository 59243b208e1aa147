// The server's about box: the program's name, an animated star field, the
// author, release and update lines, and a notice. Created when wanted, shown
// modally, closed by a click on its background or on the star field, and
// freed by its caller.
#pragma once

#include <QDialog>
#include <QLabel>

#include "components/Label3d.h"
#include "components/Starfld.h"
#include "platform/timer.h"

class TForm6 : public QDialog {
public:
    explicit TForm6(QWidget* owner = nullptr);
    ~TForm6() override;

    // Controls, named as in the form.
    TStarField* StarField1;
    QLabel* Label1;
    TLabel3D* Label3D1;   // author line
    TLabel3D* Label3D2;   // release line
    TLabel3D* Label3D3;   // heading of the update address
    TLabel3D* Label3D4;   // the update address
    QLabel* Label2;       // notice, first line
    QLabel* Label3;       // notice, second line
    win::TTimer* Timer1;

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormHide();
    void Timer1Timer();
    void FormClick();
    void StarField1Click();

    static constexpr int kClientWidth = 427;
    static constexpr int kClientHeight = 309;

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool clicked_ = false;
};
