// The transfer-progress window: a byte count and a bar. Created once at
// program start and kept; sending and receiving both write into it.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <functional>

class TForm8 : public QWidget {
public:
    explicit TForm8(QWidget* owner = nullptr);

    void FormCreate();

    QLabel* byte;
    QProgressBar* bar;  // 0 to 100

    void setVisible(bool visible) override;

    static constexpr int kDesignedWidth = 198;
    static constexpr int kDesignedHeight = 82;
    // What a title bar needs beside its caption: icon, buttons, margins.
    static constexpr int kTitleBarRoom = 110;
    // The width the caption needs in a title bar.
    int CaptionWidth() const;

    // The user closed the window: whatever it shows is to end.
    std::function<void()> OnClosed;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FitCaption();
};

// The whole percent of count against size, truncated; 100 for an empty file.
int TransferPercent(long long count, long long size);
