#include "FormLoader.h"

#include "Align.h"
#include "Dialogs.h"
#include "Form.h"
#include "Glyph.h"
#include "ImageView.h"
#include "Menu.h"
#include "Panel.h"
#include "QtColors.h"
#include "Shape.h"
#include "SpeedButton.h"
#include "StatusBar.h"

#include "PaintError.h"

#include <QFile>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QSet>

namespace {

[[noreturn]] void Fail(const QString& message)
{
    throw painting::PaintError(message.toStdString());
}

// One component's settings; every key must be read, so a misspelt setting is an error.
class Settings {
public:
    Settings(const QJsonObject& object, QString owner) : object_(object), owner_(std::move(owner)) {}

    bool Has(const QString& key) const { return object_.contains(key); }
    QJsonValue Take(const QString& key)
    {
        used_.insert(key);
        return object_.value(key);
    }
    int Int(const QString& key, int fallback = 0) { return Has(key) ? Take(key).toInt() : fallback; }
    bool Bool(const QString& key, bool fallback) { return Has(key) ? Take(key).toBool() : fallback; }
    QString String(const QString& key) { return Take(key).toString(); }
    void CheckAllRead() const
    {
        for (const QString& key : object_.keys())
            if (!used_.contains(key))
                Fail(QStringLiteral("Error reading %1.%2: Property %2 does not exist").arg(owner_, key));
    }

private:
    QJsonObject object_;
    QString owner_;
    QSet<QString> used_;
};

TAlign AlignFromName(const QString& name)
{
    static const QHash<QString, TAlign> names = {
        {"alNone", TAlign::alNone}, {"alTop", TAlign::alTop},     {"alBottom", TAlign::alBottom},
        {"alLeft", TAlign::alLeft}, {"alRight", TAlign::alRight}, {"alClient", TAlign::alClient},
    };
    return names.value(name, TAlign::alNone);
}

TBevelCut BevelFromName(const QString& name)
{
    if (name == QLatin1String("bvLowered"))
        return TBevelCut::bvLowered;
    if (name == QLatin1String("bvRaised"))
        return TBevelCut::bvRaised;
    return TBevelCut::bvNone;
}

TButtonLayout LayoutFromName(const QString& name)
{
    static const QHash<QString, TButtonLayout> names = {
        {"blGlyphLeft", TButtonLayout::blGlyphLeft},
        {"blGlyphRight", TButtonLayout::blGlyphRight},
        {"blGlyphTop", TButtonLayout::blGlyphTop},
        {"blGlyphBottom", TButtonLayout::blGlyphBottom},
    };
    return names.value(name, TButtonLayout::blGlyphLeft);
}

// The form font's text height at the screen's resolution against its height at the 96 dpi the
// layout was designed at. The description records the design's height, but this machine may
// stand in another font for the design's, so both heights are measured in the font it has.
qreal TextScale(const QFont& font, const QPaintDevice& screen)
{
    if (font.pointSizeF() <= 0)
        return 1;
    QFont design(font);
    design.setPixelSize(qRound(font.pointSizeF() * 96 / 72));
    return QFontMetricsF(font, &screen).height() / QFontMetricsF(design, &screen).height();
}

class FormReader {
public:
    explicit FormReader(TForm& form) : form_(form) {}

    void ReadForm(const QJsonObject& description);

private:
    QObject* ReadComponent(const QJsonObject& description, QWidget* parent);
    void ReadControl(QWidget* control, Settings& settings);
    void ReadChildren(Settings& settings, QWidget* parent);
    TMenuItem* ReadMenuItem(const QJsonObject& description);
    void Publish(QObject* component);
    int Scaled(int value) const { return qRound(value * scale_); }
    QRect Scaled(const QRect& r) const;

    int HandlerIndex(const QString& handler, const char* parameters) const;
    TNotifyEvent NotifyHandler(const QString& handler);
    TMouseEvent MouseHandler(const QString& handler);
    TMouseMoveEvent MouseMoveHandler(const QString& handler);

    TForm& form_;
    qreal scale_ = 1;
};

// Edges scale, not sizes, so controls that touched or overlapped by a pixel still do.
QRect FormReader::Scaled(const QRect& r) const
{
    return QRect(QPoint(Scaled(r.left()), Scaled(r.top())),
                 QPoint(Scaled(r.left() + r.width()) - 1, Scaled(r.top() + r.height()) - 1));
}

void FormReader::ReadForm(const QJsonObject& description)
{
    Settings settings(description, description.value("name").toString());
    form_.setObjectName(settings.String("name"));
    settings.Take("class");
    form_.move(settings.Int("left"), settings.Int("top"));
    form_.SetCaption(settings.String("caption"));
    if (settings.Has("color")) {
        QPalette palette = form_.palette();
        palette.setColor(QPalette::Window, ColorFromName(settings.String("color")));
        form_.setPalette(palette);
    }
    if (settings.Has("font")) {
        Settings font(settings.Take("font").toObject(), form_.objectName() + ".Font");
        QFont qfont(font.String("name"));
        qfont.setStyleHint(QFont::SansSerif);
        // The height in pixels at 96 dpi (negative: of the characters); held in points, so the
        // text grows with the screen's font resolution.
        if (const int height = font.Int("height", -11))
            qfont.setPointSizeF(std::abs(height) * 72.0 / 96);
        font.Take("charset");
        // The text colour of enabled controls; disabled ones keep their greyed text.
        QPalette palette = form_.palette();
        const QColor text = ColorFromName(font.String("color"));
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::WindowText, text);
            palette.setColor(group, QPalette::ButtonText, text);
        }
        form_.setPalette(palette);
        for (const QJsonValue& style : font.Take("style").toArray()) {
            if (style == QLatin1String("fsBold"))
                qfont.setBold(true);
            if (style == QLatin1String("fsItalic"))
                qfont.setItalic(true);
        }
        font.CheckAllRead();
        form_.setFont(qfont);
    }
    if (settings.Has("icon"))
        form_.setWindowIcon(QPixmap::fromImage(LoadGlyph(":/" + settings.String("icon"))));
    // A form designed with a text height grows or shrinks with the text on this screen.
    if (settings.Int("textHeight") > 0)
        scale_ = TextScale(form_.font(), form_);
    QString menuName = settings.String("menu");
    bool single = settings.String("borderStyle") == QLatin1String("bsSingle");
    int clientWidth = settings.Int("clientWidth"), clientHeight = settings.Int("clientHeight");

    for (const QJsonValue& child : settings.Take("components").toArray())
        ReadComponent(child.toObject(), form_.ClientArea());
    settings.CheckAllRead();

    if (!menuName.isEmpty()) {
        auto* menu = form_.findChild<TMainMenu*>(menuName, Qt::FindDirectChildrenOnly);
        if (!menu)
            Fail(QStringLiteral("Error reading %1.menu: Invalid property value").arg(form_.objectName()));
        form_.SetMenu(menu);
    }
    form_.SetSingleBorder(single);
    form_.SetClientSize(Scaled(clientWidth), Scaled(clientHeight));
}

void FormReader::ReadControl(QWidget* control, Settings& settings)
{
    control->setGeometry(
        Scaled(QRect(settings.Int("left"), settings.Int("top"), settings.Int("width"), settings.Int("height"))));
    if (settings.Has("align"))
        SetAlign(control, AlignFromName(settings.String("align")));
    control->setEnabled(settings.Bool("enabled", true));
    control->setVisible(settings.Bool("visible", true));
    // What assistive technology calls the control; nothing shows it.
    if (settings.Has("accessibleName"))
        control->setAccessibleName(settings.String("accessibleName"));
    // Nothing in this window takes the keyboard focus, so the tab order has no effect.
    settings.Take("tabOrder");
}

void FormReader::ReadChildren(Settings& settings, QWidget* parent)
{
    for (const QJsonValue& child : settings.Take("components").toArray())
        ReadComponent(child.toObject(), parent);
}

QObject* FormReader::ReadComponent(const QJsonObject& description, QWidget* parent)
{
    const QString name = description.value("name").toString();
    const QString type = description.value("class").toString();
    Settings settings(description, name);
    settings.Take("name");
    settings.Take("class");
    QObject* component = nullptr;

    if (type == QLatin1String("TPanel")) {
        auto* panel = new TPanel(parent);
        panel->setObjectName(name);
        panel->BevelOuter =
            settings.Has("bevelOuter") ? BevelFromName(settings.String("bevelOuter")) : TBevelCut::bvRaised;
        panel->BevelInner =
            settings.Has("bevelInner") ? BevelFromName(settings.String("bevelInner")) : TBevelCut::bvNone;
        panel->BevelWidth = settings.Int("bevelWidth", 1);
        ReadControl(panel, settings);
        ReadChildren(settings, panel);
        component = panel;
    } else if (type == QLatin1String("TStatusBar")) {
        auto* bar = new TStatusBar(parent);
        bar->setObjectName(name);
        ReadControl(bar, settings);
        for (const QJsonValue& panel : settings.Take("panels").toArray())
            bar->AddPanel(Scaled(panel.toObject().value("width").toInt()));
        component = bar;
    } else if (type == QLatin1String("TSpeedButton")) {
        auto* button = new TSpeedButton(parent);
        button->setObjectName(name);
        ReadControl(button, settings);
        button->GroupIndex = settings.Int("groupIndex");
        button->Layout = LayoutFromName(settings.String("layout"));
        button->SetTransparent(settings.Bool("transparent", true));
        button->Caption = settings.String("caption");
        if (settings.Has("glyph"))
            button->SetGlyph(LoadGlyph(":/" + settings.String("glyph")));
        if (settings.Bool("down", false))
            button->SetDown(true);
        if (settings.Has("onClick"))
            button->OnClick = NotifyHandler(settings.String("onClick"));
        component = button;
    } else if (type == QLatin1String("TImage")) {
        auto* image = new TImage(parent);
        image->setObjectName(name);
        ReadControl(image, settings);
        if (settings.Has("onMouseDown"))
            image->OnMouseDown = MouseHandler(settings.String("onMouseDown"));
        if (settings.Has("onMouseMove"))
            image->OnMouseMove = MouseMoveHandler(settings.String("onMouseMove"));
        if (settings.Has("onMouseUp"))
            image->OnMouseUp = MouseHandler(settings.String("onMouseUp"));
        component = image;
    } else if (type == QLatin1String("TShape")) {
        auto* shape = new TShape(parent);
        shape->setObjectName(name);
        ReadControl(shape, settings);
        shape->BrushClear = settings.String("brushStyle") == QLatin1String("bsClear");
        shape->PenColor = ColorFromName(settings.String("penColor"));
        shape->PenModeNot = settings.String("penMode") == QLatin1String("pmNot");
        shape->PenDotted = settings.String("penStyle") == QLatin1String("psDot");
        component = shape;
    } else if (type == QLatin1String("TMainMenu")) {
        auto* menu = new TMainMenu(&form_);
        menu->setObjectName(name);
        for (const QJsonValue& item : settings.Take("items").toArray())
            menu->Add(ReadMenuItem(item.toObject()));
        component = menu;
    } else if (type == QLatin1String("TColorDialog")) {
        auto* dialog = new TColorDialog(&form_);
        dialog->setObjectName(name);
        for (const QJsonValue& option : settings.Take("options").toArray()) {
            dialog->FullOpen |= option == QLatin1String("cdFullOpen");
            dialog->PreventFullOpen |= option == QLatin1String("cdPreventFullOpen");
        }
        for (const QJsonValue& line : settings.Take("customColors").toArray())
            dialog->CustomColors.append(line.toString());
        component = dialog;
    } else if (type == QLatin1String("TOpenDialog") || type == QLatin1String("TSavePictureDialog")) {
        TOpenDialog* dialog =
            type == QLatin1String("TOpenDialog") ? new TOpenDialog(&form_) : new TSavePictureDialog(&form_);
        dialog->setObjectName(name);
        dialog->DefaultExt = settings.String("defaultExt");
        dialog->Filter = settings.String("filter");
        component = dialog;
    } else {
        Fail(QStringLiteral("Class %1 not found").arg(type));
    }
    settings.CheckAllRead();
    Publish(component);
    return component;
}

TMenuItem* FormReader::ReadMenuItem(const QJsonObject& description)
{
    const QString name = description.value("name").toString();
    Settings settings(description, name);
    auto* item = new TMenuItem(&form_);
    item->setObjectName(settings.String("name"));
    item->Caption = settings.String("caption");
    item->Enabled = settings.Bool("enabled", true);
    if (settings.Has("onClick"))
        item->OnClick = NotifyHandler(settings.String("onClick"));
    for (const QJsonValue& child : settings.Take("items").toArray())
        item->Add(ReadMenuItem(child.toObject()));
    settings.CheckAllRead();
    Publish(item);
    return item;
}

// A component whose name is a published field of the form is stored in that field.
void FormReader::Publish(QObject* component)
{
    const QMetaObject* meta = form_.metaObject();
    int index = meta->indexOfProperty(component->objectName().toLatin1().constData());
    if (index < 0)
        return;
    QMetaProperty field = meta->property(index);
    const QMetaObject* fieldClass = field.metaType().metaObject();
    if (!fieldClass || !component->metaObject()->inherits(fieldClass))
        Fail(QStringLiteral("Error reading %1: field of another type").arg(component->objectName()));
    field.write(&form_, QVariant(field.metaType(), &component));
}

int FormReader::HandlerIndex(const QString& handler, const char* parameters) const
{
    QByteArray signature = QMetaObject::normalizedSignature((handler.toLatin1() + parameters).constData());
    int index = form_.metaObject()->indexOfMethod(signature.constData());
    if (index < 0)
        Fail(QStringLiteral("Error reading %1: method %2 not found").arg(form_.objectName(), handler));
    return index;
}

TNotifyEvent FormReader::NotifyHandler(const QString& handler)
{
    int index = HandlerIndex(handler, "(TObject*)");
    return [form = &form_, index](TObject* sender) {
        void* args[] = {nullptr, &sender};
        QMetaObject::metacall(form, QMetaObject::InvokeMetaMethod, index, args);
    };
}

TMouseEvent FormReader::MouseHandler(const QString& handler)
{
    int index = HandlerIndex(handler, "(TObject*,TMouseButton,TShiftState,int,int)");
    return [form = &form_, index](TObject* sender, TMouseButton button, TShiftState shift, int x, int y) {
        void* args[] = {nullptr, &sender, &button, &shift, &x, &y};
        QMetaObject::metacall(form, QMetaObject::InvokeMetaMethod, index, args);
    };
}

TMouseMoveEvent FormReader::MouseMoveHandler(const QString& handler)
{
    int index = HandlerIndex(handler, "(TObject*,TShiftState,int,int)");
    return [form = &form_, index](TObject* sender, TShiftState shift, int x, int y) {
        void* args[] = {nullptr, &sender, &shift, &x, &y};
        QMetaObject::metacall(form, QMetaObject::InvokeMetaMethod, index, args);
    };
}

} // namespace

void LoadForm(TForm& form)
{
    LoadForm(form, QString::fromLatin1(form.metaObject()->className()).toUpper());
}

void LoadForm(TForm& form, const QString& resourceName)
{
    QFile resource(":/" + resourceName);
    if (!resource.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("Resource %1 not found").arg(resourceName));
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(resource.readAll(), &error);
    if (document.isNull())
        Fail(QStringLiteral("Error reading form %1: %2").arg(resourceName, error.errorString()));
    FormReader(form).ReadForm(document.object());
}
