#include "client/clientsetup.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QFont>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QTimer>
#include <iterator>

#include "client/clienttray.h"
#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/graphics.h"
#include "platform/lang.h"

using namespace win;

namespace {

constexpr TLangText kLabel1{"Server-Adress:", "Server-Adresse:"};
constexpr TLangText kLabel2{"Server-Port:", "Server-Port:"};
constexpr TLangText kLabel3{"Nick:", "Nick:"};
constexpr TLangText kLabel4{"Textcolor:", "Schriftfarbe:"};
constexpr TLangText kLabel5{"Backgroundcolor:", "Hintergrundfarbe:"};
constexpr TLangText kOnStartConnect{"connect on Startup", "beim Start verbinden"};
constexpr TLangText kOnTop{"always on top", "immer im Vordergrund"};
constexpr TLangText kPop{"on message pop up", "bei Nachricht aufpopen"};
constexpr TLangText kPager{"pager on", "Pager an"};
constexpr TLangText kSpeaker{"use internal speaker", "internen Lautsprecher verwenden"};
constexpr TLangText kFilerequest{"accept Filerequests", "Dateianfragen annehmen"};
constexpr TLangText kCancel{"Cancel", "Abbruch"};

constexpr int kMaxNick = 20;

// The colours of the chat's digits: the text colours, and the background
// colours where "0" is white. Never-listed characters are black in both.
TColor TextColour(char digit) {
    switch (digit) {
    case '0': return clBlack;
    case '1': return clGreen;
    case '2': return clRed;
    case '3': return clYellow;
    case '4': return clNavy;
    case '5': return clPurple;
    case '6': return clGray;
    case '7': return clAqua;
    case '8': return clLime;
    case '9': return clBlue;
    default: return clBlack;
    }
}

TColor BackgroundColour(char digit) { return digit == '0' ? clWhite : TextColour(digit); }

QPointer<TForm2> g_current;

// Paints the list's items through its owner, on the background the list
// prepares, one fixed height for all.
class TOwnerDrawDelegate : public QStyledItemDelegate {
public:
    explicit TOwnerDrawDelegate(TOwnerDrawList* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        painter->save();
        painter->setClipRect(option.rect);
        painter->setFont(list_->font());
        painter->setBrush(option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        if (list_->OnDrawItem) list_->OnDrawItem(list_, index.row(), option.rect, *painter, selected);
        else painter->fillRect(option.rect, painter->brush());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(list_->ItemHeight);
        return s;
    }

private:
    TOwnerDrawList* list_;
};

// A rule along the top edge, as a bevel that is only a top line.
class TTopLine : public QWidget {
public:
    explicit TTopLine(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(0, 0, width() - 1, 0);
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(0, 1, width() - 1, 1);
    }
};

QLabel* MakeLabel(QWidget* parent, int x, int y, int w, int h) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(x, y, w, h);
    return l;
}

QLineEdit* MakeEdit(QWidget* parent, const char* text, int x, int y) {
    auto* e = new QLineEdit(AnsiToQString(text), parent);
    e->setGeometry(x, y, 121, 21);
    return e;
}

QCheckBox* MakeCheck(QWidget* parent, int x, int y, int w) {
    auto* c = new QCheckBox(parent);
    c->setGeometry(x, y, w, 17);
    return c;
}

QPushButton* MakeButton(QWidget* parent, const char* text, int x, int y) {
    auto* b = new QPushButton(AnsiToQString(text), parent);
    b->setGeometry(x, y, 75, 25);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

TOwnerDrawList* MakeList(QWidget* parent, int x, int y, int w) {
    auto* l = new TOwnerDrawList(parent);
    for (char c = '0'; c <= '9'; ++c) l->addItem(QString(QChar(c)));
    l->setGeometry(x, y, w, 22);
    return l;
}

// The label takes the width of its text, as a self-sizing label does.
void SetLabel(QLabel* l, const char* text) {
    l->setText(AnsiToQString(text));
    l->resize(l->fontMetrics().horizontalAdvance(l->text()), l->height());
}

}  // namespace

// ------------------------------------------------------------ TOwnerDrawList

TOwnerDrawList::TOwnerDrawList(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setItemDelegate(new TOwnerDrawDelegate(this));
}

void TOwnerDrawList::SetItemIndex(int Index) { setCurrentIndex(Index >= 0 && Index < count() ? Index : -1); }

QRect TOwnerDrawList::FieldRect() const {
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
}

void TOwnerDrawList::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // The frame and the arrow from the style; the field is ours.
    opt.currentText.clear();
    opt.currentIcon = QIcon();
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    const QRect field = FieldRect();
    const bool selected = hasFocus();
    p.save();
    p.setClipRect(field);
    p.setBrush(palette().brush(selected ? QPalette::Highlight : QPalette::Base));
    p.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
    if (currentIndex() >= 0 && OnDrawItem) OnDrawItem(this, currentIndex(), field, p, selected);
    else p.fillRect(field, p.brush());
    p.restore();
}

// ------------------------------------------------------------ TForm2

std::function<void(TForm2&)> TForm2::OnShown;

TForm2* TForm2::Current() { return g_current.data(); }

TForm2::TForm2(QWidget* owner) : QDialog(owner) {
    QFont f("MS Sans Serif");
    f.setPointSize(8);
    setFont(f);
    setWindowTitle("Setup");
    setWindowIcon(ClientIcon());
    resize(297, 320);

    Label1 = MakeLabel(this, 15, 10, 69, 13);
    Label2 = MakeLabel(this, 160, 10, 56, 13);
    Label3 = MakeLabel(this, 15, 60, 25, 13);
    Label4 = MakeLabel(this, 160, 60, 47, 13);
    Label5 = MakeLabel(this, 170, 125, 84, 13);
    Bevel1 = new TTopLine(this);
    Bevel1->setGeometry(15, 105, 266, 16);

    Host = MakeEdit(this, "127.0.0.1", 15, 25);
    Port = MakeEdit(this, "1007", 160, 25);
    nick = MakeEdit(this, "??", 15, 75);
    nick->setMaxLength(kMaxNick);
    ok = MakeButton(this, "ok", 70, 259);
    ComboBox1 = MakeList(this, 160, 75, 121);
    onstartconnect = MakeCheck(this, 20, 125, 136);
    ontop = MakeCheck(this, 20, 145, 136);
    pop = MakeCheck(this, 20, 165, 136);
    ComboBox2 = MakeList(this, 170, 140, 111);
    Button1 = MakeButton(this, "Cancel", 160, 259);
    pager = MakeCheck(this, 20, 185, 153);
    speaker = MakeCheck(this, 20, 205, 177);
    filerequest = MakeCheck(this, 20, 228, 177);

    QWidget* order[] = {Host, Port,      nick,    ok,    ComboBox1, onstartconnect, ontop,
                        pop,  ComboBox2, Button1, pager, speaker,   filerequest};
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

    ComboBox1->OnDrawItem = [this](TOwnerDrawList* c, int i, const QRect& r, QPainter& p, bool s) {
        ComboBox1DrawItem(c, i, r, p, s);
    };
    ComboBox2->OnDrawItem = [this](TOwnerDrawList* c, int i, const QRect& r, QPainter& p, bool s) {
        ComboBox2DrawItem(c, i, r, p, s);
    };
    connect(ok, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(Button1, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

    g_current = this;
    FormCreate();
}

TForm2::~TForm2() = default;

void TForm2::FormCreate() {
    SetLabel(Label1, kLabel1.get());
    SetLabel(Label2, kLabel2.get());
    SetLabel(Label3, kLabel3.get());
    SetLabel(Label4, kLabel4.get());
    SetLabel(Label5, kLabel5.get());
    onstartconnect->setText(AnsiToQString(kOnStartConnect.get()));
    ontop->setText(AnsiToQString(kOnTop.get()));
    pop->setText(AnsiToQString(kPop.get()));
    pager->setText(AnsiToQString(kPager.get()));
    speaker->setText(AnsiToQString(kSpeaker.get()));
    filerequest->setText(AnsiToQString(kFilerequest.get()));
    Button1->setText(AnsiToQString(kCancel.get()));
    // The fonts here are not the ones the layout was made with: a check box
    // whose text needs more room than designed gets it, up to the edge.
    for (QCheckBox* box : {onstartconnect, ontop, pop, pager, speaker, filerequest}) {
        const int room = width() - box->x() - 4;
        box->resize(std::clamp(box->sizeHint().width(), box->width(), std::max(box->width(), room)), box->height());
    }
}

void TForm2::DrawDigit(const QRect& Rect, QPainter& Canvas, QColor colour) {
    Canvas.fillRect(Rect, Canvas.brush());
    // The dialog's caption written in the digit's colour on the digit's
    // colour: a solid bar as wide as the word and one line high.
    const QString word = windowTitle();
    const QFontMetrics fm(Canvas.font());
    const QRect bar(Rect.left(), Rect.top(), fm.horizontalAdvance(word), fm.height());
    Canvas.fillRect(bar, colour);
    Canvas.setPen(colour);
    Canvas.drawText(bar, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, word);
}

void TForm2::ComboBox1DrawItem(TOwnerDrawList* Control, int Index, const QRect& Rect, QPainter& Canvas, bool) {
    const std::string text = QStringToAnsi(Control->itemText(Index));
    DrawDigit(Rect, Canvas, ToQColor(TextColour(text.empty() ? '\0' : text[0])));
}

void TForm2::ComboBox2DrawItem(TOwnerDrawList* Control, int Index, const QRect& Rect, QPainter& Canvas, bool) {
    const std::string text = QStringToAnsi(Control->itemText(Index));
    DrawDigit(Rect, Canvas, ToQColor(BackgroundColour(text.empty() ? '\0' : text[0])));
}

int TForm2::ShowModal() {
    if (OnShown)
        QTimer::singleShot(0, this, [this] {
            if (OnShown) OnShown(*this);
        });
    return exec();
}

void TForm2::setVisible(bool visible) {
    if (visible && !isVisible()) move((ScreenWidth() - width()) / 2, (ScreenHeight() - height()) / 2);
    QDialog::setVisible(visible);
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
