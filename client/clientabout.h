// The client's about box: the shared about box with the client's name,
// places and texts. Created when wanted, shown modally, closed by a click on
// its background or on the star field, and freed by its caller.
#pragma once

#include <QWidget>

#include "components/AboutBox.h"

class TForm6 : public TAboutBox {
public:
    explicit TForm6(QWidget* owner = nullptr);

    // The controls the client's form names its own way.
    TLabel3D* const Label3D5;  // heading of the update address
    QLabel* const Label4;      // notice, second line
};
