#include "scan/sanescanner.h"

#include "scan/saneimage.h"
#include "scan/scandialogs.h"
#include "scan/settingsdialog.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTemporaryFile>
#include <QWidget>

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

namespace scan {

namespace {

const QString kSourceKey = QStringLiteral("zdroj");

// sane_init and sane_exit once per process, however many scanners live in it.
std::mutex g_saneMutex;
int g_saneUsers = 0;
SANE_Status g_saneInit = SANE_STATUS_GOOD;

SANE_Status saneAcquire()
{
    std::lock_guard lock(g_saneMutex);
    if (g_saneUsers++ == 0) {
        SANE_Int version = 0;
        g_saneInit = sane_init(&version, nullptr);
    }
    return g_saneInit;
}

void saneRelease()
{
    std::lock_guard lock(g_saneMutex);
    if (--g_saneUsers == 0 && g_saneInit == SANE_STATUS_GOOD)
        sane_exit();
}

// The device's status in Czech, followed by the backend's own words for it.
QString statusText(SANE_Status status)
{
    const QString backend = QString::fromLocal8Bit(sane_strstatus(status));
    QString czech;
    switch (status) {
    case SANE_STATUS_NO_DOCS:
        czech = QStringLiteral("V podavači dokumentů není papír");
        break;
    case SANE_STATUS_JAMMED:
        czech = QStringLiteral("Papír v podavači dokumentů uvízl");
        break;
    case SANE_STATUS_COVER_OPEN:
        czech = QStringLiteral("Víko skeneru je otevřené");
        break;
    case SANE_STATUS_DEVICE_BUSY:
        czech = QStringLiteral("Skener je zaneprázdněný (používá ho jiný program)");
        break;
    case SANE_STATUS_IO_ERROR:
        czech = QStringLiteral("Chyba při komunikaci se skenerem");
        break;
    case SANE_STATUS_NO_MEM:
        czech = QStringLiteral("Nedostatek paměti");
        break;
    case SANE_STATUS_ACCESS_DENIED:
        czech = QStringLiteral("Přístup ke skeneru byl odepřen");
        break;
    case SANE_STATUS_INVAL:
        czech = QStringLiteral("Skener odmítl nastavení nebo požadavek");
        break;
    case SANE_STATUS_UNSUPPORTED:
        czech = QStringLiteral("Skener tuto operaci nepodporuje");
        break;
    default:
        break;
    }
    return czech.isEmpty() ? backend : QStringLiteral("%1 (%2)").arg(czech, backend);
}

// Runs work on a thread of its own while this thread keeps painting (user input is held back),
// so a slow device search does not freeze the windows.
void runAside(const std::function<void()>& work)
{
    QEventLoop loop;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
}

QList<SourceEntry> listDevices(QString* error)
{
    const SANE_Device** devices = nullptr;
    const SANE_Status status = sane_get_devices(&devices, SANE_FALSE);
    if (status != SANE_STATUS_GOOD) {
        *error = QStringLiteral("Seznam skenerů nelze získat: %1").arg(statusText(status));
        return {};
    }
    QList<SourceEntry> list;
    for (int i = 0; devices && devices[i]; ++i) {
        const SANE_Device* dev = devices[i];
        list.append(
            {QString::fromLocal8Bit(dev->name),
             QStringLiteral("%1 %2").arg(QString::fromLocal8Bit(dev->vendor), QString::fromLocal8Bit(dev->model))});
    }
    if (list.isEmpty())
        *error = QStringLiteral("Nebyl nalezen žádný skener.");
    return list;
}

// --- device options -------------------------------------------------------------------------

struct Option
{
    SANE_Int index = -1;
    const SANE_Option_Descriptor* desc = nullptr;
};

// An active, settable option of that name (of any type).
Option findSettable(SANE_Handle h, const char* name)
{
    SANE_Int count = 0;
    if (sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return {};
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
        if (d && d->name && std::strcmp(d->name, name) == 0) {
            if (SANE_OPTION_IS_ACTIVE(d->cap) && SANE_OPTION_IS_SETTABLE(d->cap))
                return {i, d};
            return {};
        }
    }
    return {};
}

// An active, settable option of that name holding one number.
Option findOption(SANE_Handle h, const char* name)
{
    const Option o = findSettable(h, name);
    if (o.index >= 0 && (o.desc->type == SANE_TYPE_INT || o.desc->type == SANE_TYPE_FIXED) &&
        o.desc->size == sizeof(SANE_Word))
        return o;
    return {};
}

// An active, settable text option of that name with its list of allowed values.
Option findStringOption(SANE_Handle h, const char* name)
{
    const Option o = findSettable(h, name);
    if (o.index >= 0 && o.desc->type == SANE_TYPE_STRING && o.desc->size > 0)
        return o;
    return {};
}

QStringList stringChoices(const Option& o)
{
    QStringList out;
    if (o.index < 0 || o.desc->constraint_type != SANE_CONSTRAINT_STRING_LIST)
        return out;
    for (const SANE_String_Const* v = o.desc->constraint.string_list; v && *v; ++v)
        out << QString::fromLocal8Bit(*v);
    return out;
}

QString stringValue(SANE_Handle h, const Option& o)
{
    QByteArray buffer(o.desc->size + 1, '\0');
    if (sane_control_option(h, o.index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) != SANE_STATUS_GOOD)
        return {};
    return QString::fromLocal8Bit(buffer.constData());
}

bool setString(SANE_Handle h, const char* name, const QString& value)
{
    const Option o = findStringOption(h, name);
    if (o.index < 0 || !stringChoices(o).contains(value))
        return false;
    QByteArray buffer = value.toLocal8Bit();
    buffer.resize(std::max<qsizetype>(o.desc->size, buffer.size() + 1), '\0');
    return sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, buffer.data(), nullptr) == SANE_STATUS_GOOD;
}

// Sets a text option to any value that fits it; a listed value when the option lists them.
bool setText(SANE_Handle h, const char* name, const QString& value)
{
    const Option o = findStringOption(h, name);
    if (o.index < 0 || (o.desc->constraint_type == SANE_CONSTRAINT_STRING_LIST && !stringChoices(o).contains(value)))
        return false;
    QByteArray buffer = value.toLocal8Bit();
    if (buffer.size() >= o.desc->size)
        return false;
    buffer.resize(o.desc->size, '\0');
    return sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, buffer.data(), nullptr) == SANE_STATUS_GOOD;
}

// The values a number option allows, when it lists them.
QList<double> wordChoices(const Option& o);

double toDouble(const Option& o, SANE_Word w)
{
    return o.desc->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w);
}

QList<double> wordChoices(const Option& o)
{
    QList<double> out;
    if (o.index < 0 || o.desc->constraint_type != SANE_CONSTRAINT_WORD_LIST)
        return out;
    const SANE_Word* list = o.desc->constraint.word_list;
    for (SANE_Int i = 1; i <= list[0]; ++i)
        out << toDouble(o, list[i]);
    return out;
}

double wordValue(SANE_Handle h, const Option& o)
{
    SANE_Word w = 0;
    if (sane_control_option(h, o.index, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD)
        return 0;
    return toDouble(o, w);
}

SANE_Word toWord(const Option& o, double v)
{
    return o.desc->type == SANE_TYPE_FIXED ? SANE_FIX(v) : SANE_Word(std::lround(v));
}

// The allowed value of the option nearest to `wanted`.
SANE_Word nearestAllowed(const Option& o, double wanted)
{
    switch (o.desc->constraint_type) {
    case SANE_CONSTRAINT_RANGE: {
        const SANE_Range* r = o.desc->constraint.range;
        double v = std::clamp(wanted, toDouble(o, r->min), toDouble(o, r->max));
        SANE_Word w = toWord(o, v);
        if (r->quant > 0)
            w = r->min + (w - r->min) / r->quant * r->quant;
        return w;
    }
    case SANE_CONSTRAINT_WORD_LIST: {
        const SANE_Word* list = o.desc->constraint.word_list;
        SANE_Word best = toWord(o, wanted);
        double bestDistance = -1;
        for (SANE_Int i = 1; i <= list[0]; ++i) {
            const double distance = std::abs(toDouble(o, list[i]) - wanted);
            if (bestDistance < 0 || distance < bestDistance) {
                best = list[i];
                bestDistance = distance;
            }
        }
        return best;
    }
    default:
        return toWord(o, wanted);
    }
}

double rangeEnd(const Option& o, bool upper, double fallback)
{
    if (o.desc->constraint_type != SANE_CONSTRAINT_RANGE)
        return fallback;
    return toDouble(o, upper ? o.desc->constraint.range->max : o.desc->constraint.range->min);
}

void setOption(SANE_Handle h, const char* name, const std::function<double(const Option&)>& wanted)
{
    const Option o = findOption(h, name);
    if (o.index < 0)
        return;
    SANE_Word value = nearestAllowed(o, wanted(o));
    sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, &value, nullptr);
}

// --- colour modes ---------------------------------------------------------------------------

ColourMode modeKind(const QString& value)
{
    const QString v = value.toLower();
    if (v.contains(QLatin1String("color")) || v.contains(QLatin1String("colour")) || v == QLatin1String("rgb"))
        return ColourMode::Colour;
    if (v.contains(QLatin1String("gray")) || v.contains(QLatin1String("grey")))
        return ColourMode::Grey;
    if (v.contains(QLatin1String("lineart")) || v.contains(QLatin1String("binary")) ||
        v.contains(QLatin1String("black")) || v.contains(QLatin1String("mono")))
        return ColourMode::LineArt;
    return ColourMode::Device;
}

// The device's value for a colour mode: the standard name first, then any of that kind.
QString modeValue(const QStringList& offered, ColourMode mode)
{
    const char* standard = mode == ColourMode::Colour    ? SANE_VALUE_SCAN_MODE_COLOR
                           : mode == ColourMode::Grey    ? SANE_VALUE_SCAN_MODE_GRAY
                           : mode == ColourMode::LineArt ? SANE_VALUE_SCAN_MODE_LINEART
                                                         : "";
    for (const QString& v : offered)
        if (v == QLatin1String(standard))
            return v;
    for (const QString& v : offered)
        if (modeKind(v) == mode)
            return v;
    return {};
}

bool offersDepth(SANE_Handle h, int depth)
{
    return wordChoices(findOption(h, SANE_NAME_BIT_DEPTH)).contains(depth);
}

// Sets the colour mode; a device without a line-art mode gives it as 1-bit grey when it can.
void setMode(SANE_Handle h, ColourMode mode)
{
    if (mode == ColourMode::Device)
        return;
    const QStringList offered = stringChoices(findStringOption(h, SANE_NAME_SCAN_MODE));
    const QString value = modeValue(offered, mode);
    const int depth = mode == ColourMode::LineArt ? 1 : 8;
    if (!value.isEmpty()) {
        setString(h, SANE_NAME_SCAN_MODE, value);
    } else if (mode == ColourMode::LineArt && offersDepth(h, 1)) {
        setString(h, SANE_NAME_SCAN_MODE, modeValue(offered, ColourMode::Grey));
    } else {
        return;
    }
    if (offersDepth(h, depth))
        setOption(h, SANE_NAME_BIT_DEPTH, [depth](const Option&) { return double(depth); });
}

// --- what a device offers -------------------------------------------------------------------

QList<int> resolutionChoices(const Option& o)
{
    static const int common[] = {75, 100, 150, 200, 300, 400, 600, 1200};
    QList<int> out;
    if (o.index < 0)
        return out;
    if (o.desc->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        for (double v : wordChoices(o))
            out << int(std::lround(v));
        // A long list (every step of a range) is cut down to the usual values.
        if (out.size() > 12) {
            QList<int> usual;
            for (int r : common)
                if (out.contains(r))
                    usual << r;
            if (!usual.isEmpty())
                out = usual;
        }
    } else if (o.desc->constraint_type == SANE_CONSTRAINT_RANGE) {
        const double lo = rangeEnd(o, false, 0), hi = rangeEnd(o, true, 0);
        for (int r : common)
            if (r >= lo && r <= hi)
                out << r;
        if (out.isEmpty())
            out << int(std::lround(lo)) << int(std::lround(hi));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

DeviceChoices readChoices(SANE_Handle h)
{
    DeviceChoices c;
    const Option source = findStringOption(h, SANE_NAME_SCAN_SOURCE);
    c.sources = stringChoices(source);
    if (source.index >= 0)
        c.currentSource = stringValue(h, source);

    const Option mode = findStringOption(h, SANE_NAME_SCAN_MODE);
    const QStringList modes = stringChoices(mode);
    for (ColourMode m : {ColourMode::Colour, ColourMode::Grey, ColourMode::LineArt})
        if (!modeValue(modes, m).isEmpty() ||
            (m == ColourMode::LineArt && !modeValue(modes, ColourMode::Grey).isEmpty() && offersDepth(h, 1)))
            c.modes << m;
    if (mode.index >= 0) {
        c.currentMode = modeKind(stringValue(h, mode));
        const Option depth = findOption(h, SANE_NAME_BIT_DEPTH);
        if (c.currentMode == ColourMode::Grey && depth.index >= 0 && wordValue(h, depth) == 1)
            c.currentMode = ColourMode::LineArt;
    }

    const Option resolution = findOption(h, SANE_NAME_SCAN_RESOLUTION);
    c.resolutions = resolutionChoices(resolution);
    if (resolution.index >= 0)
        c.currentDpi = int(std::lround(wordValue(h, resolution)));

    const Option brX = findOption(h, SANE_NAME_SCAN_BR_X), brY = findOption(h, SANE_NAME_SCAN_BR_Y);
    if (brX.index >= 0 && brY.index >= 0) {
        const bool mm = brX.desc->unit == SANE_UNIT_MM && brY.desc->unit == SANE_UNIT_MM;
        const double width = rangeEnd(brX, true, 0) - rangeEnd(brX, false, 0);
        const double height = rangeEnd(brY, true, 0) - rangeEnd(brY, false, 0);
        for (const PageSize& p : pageSizes()) {
            const bool fits = mm && p.mm.width() <= width + 0.5 && p.mm.height() <= height + 0.5;
            // A4 is always offered (the program's page; cut to the area of a smaller device).
            if (p.key == QLatin1String("A4") || p.key == QLatin1String("max") || fits)
                c.pageSizes << p.key;
        }
    }
    return c;
}

// Source, colour mode, resolution and scan area from the top left corner, where the device
// offers them. The source goes first: it may change the area and the other options.
void configure(SANE_Handle h, const ScanSettings& settings, int defaultDpi)
{
    if (!settings.source.isEmpty())
        setString(h, SANE_NAME_SCAN_SOURCE, settings.source);
    setMode(h, settings.mode);
    const int dpi = settings.dpi > 0 ? settings.dpi : defaultDpi;
    setOption(h, SANE_NAME_SCAN_RESOLUTION, [&](const Option&) { return double(dpi); });
    setOption(h, SANE_NAME_SCAN_TL_X, [](const Option& o) { return rangeEnd(o, false, 0); });
    setOption(h, SANE_NAME_SCAN_TL_Y, [](const Option& o) { return rangeEnd(o, false, 0); });
    const PageSize page = pageSize(settings.pageSize);
    const auto bottomRight = [&page](bool x) {
        return [&page, x](const Option& o) {
            const double max = rangeEnd(o, true, x ? 210 : 297);
            if (o.desc->unit != SANE_UNIT_MM || page.mm.isEmpty())
                return max; // pixels, or the whole area asked for
            return std::min(max, rangeEnd(o, false, 0) + (x ? page.mm.width() : page.mm.height()));
        };
    };
    setOption(h, SANE_NAME_SCAN_BR_X, bottomRight(true));
    setOption(h, SANE_NAME_SCAN_BR_Y, bottomRight(false));
}

// --- one acquisition ------------------------------------------------------------------------

// Shared between the user-interface thread, which may cancel, and the acquiring thread.
struct Acquisition
{
    std::mutex mutex;
    SANE_Handle handle = nullptr; // set while the device is open
    std::atomic<bool> cancel{false};

    void requestCancel()
    {
        std::lock_guard lock(mutex);
        cancel = true;
        if (handle)
            sane_cancel(handle); // allowed from another thread while the device is read
    }
};

// Text options set after the settings, by their SANE names.
using TextOptions = QList<std::pair<QByteArray, QString>>;

struct AcquireResult
{
    bool written = false;
    bool cancelled = false;
    QString error;
};

bool saveBitmap(const QImage& image, const QString& path, QString* error)
{
    const QFileInfo info(path);
    QTemporaryFile out(info.absolutePath() + QLatin1Char('/') + info.fileName() + QStringLiteral(".XXXXXX"));
    if (!out.open()) {
        *error = QStringLiteral("Soubor %1 nelze vytvořit: %2").arg(QDir::toNativeSeparators(path), out.errorString());
        return false;
    }
    // 8-bit gray pages are written as a palette bitmap with a gray palette.
    const QImage bmp =
        image.format() == QImage::Format_Grayscale8 ? image.convertToFormat(QImage::Format_Indexed8) : image;
    if (!bmp.save(&out, "BMP") || !out.flush()) {
        *error = QStringLiteral("Soubor %1 nelze zapsat: %2").arg(QDir::toNativeSeparators(path), out.errorString());
        return false;
    }
    out.close();
    QFile::setPermissions(out.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(out.fileName().toStdU16String()),
                            std::filesystem::path(path.toStdU16String()), ec);
    if (ec) {
        *error = QStringLiteral("Soubor %1 nelze zapsat: %2")
                     .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(ec.message()));
        return false;
    }
    out.setAutoRemove(false);
    return true;
}

// Runs on the acquiring thread. Progress and the device found go to the dialog as queued calls;
// settingsOf gives a device's settings (it asks the user-interface thread).
AcquireResult acquire(Acquisition& acq, QString device, const std::function<ScanSettings(const QString&)>& settingsOf,
                      int defaultDpi, const TextOptions& textOptions, const QString& bitmapPath,
                      QPointer<ScanProgressDialog> dialog)
{
    AcquireResult result;
    const auto post = [&](std::function<void(ScanProgressDialog*)> call) {
        QMetaObject::invokeMethod(
            dialog.data(),
            [dialog, call] {
                if (dialog)
                    call(dialog.data());
            },
            Qt::QueuedConnection);
    };

    QString shown = device;
    if (device.isEmpty()) {
        const QList<SourceEntry> devices = listDevices(&result.error);
        if (devices.isEmpty())
            return result;
        device = devices.front().name;
        shown = devices.front().name + QStringLiteral(" — ") + devices.front().description;
    }
    post([shown](ScanProgressDialog* d) { d->setDevice(shown); });
    if (acq.cancel) {
        result.cancelled = true;
        return result;
    }

    SANE_Handle h = nullptr;
    const QByteArray name = device.toLocal8Bit();
    SANE_Status status = sane_open(name.constData(), &h);
    if (status != SANE_STATUS_GOOD) {
        result.error = QStringLiteral("Skener %1 nelze otevřít: %2").arg(device, statusText(status));
        return result;
    }
    {
        std::lock_guard lock(acq.mutex);
        acq.handle = h;
    }

    configure(h, settingsOf(device), defaultDpi);
    for (const auto& [option, value] : textOptions)
        setText(h, option.constData(), value);
    std::vector<SaneFrame> frames;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    int shownPercent = -2;
    bool lastFrame = false;
    while (!lastFrame && !acq.cancel && result.error.isEmpty()) {
        status = sane_start(h);
        if (status == SANE_STATUS_GOOD)
            status = acq.cancel ? SANE_STATUS_CANCELLED : SANE_STATUS_GOOD;
        SaneFrame frame;
        if (status == SANE_STATUS_GOOD)
            status = sane_get_parameters(h, &frame.params);
        if (status == SANE_STATUS_CANCELLED) {
            acq.cancel = true;
            break;
        }
        if (status != SANE_STATUS_GOOD) {
            result.error = QStringLiteral("Skenování se nezdařilo: %1").arg(statusText(status));
            break;
        }
        lastFrame = frame.params.last_frame;
        const int passes = frame.params.format == SANE_FRAME_GRAY || frame.params.format == SANE_FRAME_RGB ? 1 : 3;
        const qint64 expected = frame.params.lines > 0 ? qint64(frame.params.lines) * frame.params.bytes_per_line : 0;
        if (expected > 0)
            frame.data.reserve(expected);
        for (;;) {
            SANE_Int length = 0;
            status = sane_read(h, reinterpret_cast<SANE_Byte*>(buffer.data()), SANE_Int(buffer.size()), &length);
            if (status == SANE_STATUS_EOF)
                break;
            if (status == SANE_STATUS_GOOD && acq.cancel)
                status = SANE_STATUS_CANCELLED;
            if (status == SANE_STATUS_CANCELLED) {
                acq.cancel = true;
                break;
            }
            if (status != SANE_STATUS_GOOD) {
                result.error = QStringLiteral("Skenování se nezdařilo: %1").arg(statusText(status));
                break;
            }
            frame.data.append(buffer.constData(), length);
            const int percent =
                expected > 0 ? int((frames.size() * 100 + 100 * frame.data.size() / expected) / passes) : -1;
            if (percent != shownPercent) {
                shownPercent = percent;
                post([percent](ScanProgressDialog* d) { d->setProgress(percent); });
            }
        }
        frames.push_back(std::move(frame));
    }

    // Back to idle, then the device is closed; a cancel from now on finds no handle.
    sane_cancel(h);
    {
        std::lock_guard lock(acq.mutex);
        acq.handle = nullptr;
    }
    sane_close(h);

    if (acq.cancel) {
        result.cancelled = true;
        return result;
    }
    if (!result.error.isEmpty())
        return result;
    const QImage page = imageFromFrames(frames, &result.error);
    if (page.isNull())
        return result;
    frames.clear();
    result.written = saveBitmap(page, bitmapPath, &result.error);
    return result;
}

} // namespace

struct SaneScanner::Private
{
    std::unique_ptr<SettingsStore> store;
    int dpi = 200;
    TextOptions textOptions;
    QString lastError;
    bool busy = false;
    Acquisition* running = nullptr; // the acquisition in progress, for closeSource()

    bool ready()
    {
        if (g_saneInit != SANE_STATUS_GOOD) {
            lastError = QStringLiteral("Rozhraní skenerů nelze spustit: %1").arg(statusText(g_saneInit));
            return false;
        }
        if (busy) {
            lastError = QStringLiteral("Skener je právě používán.");
            return false;
        }
        return true;
    }
};

SaneScanner::SaneScanner(const QString& settingsFile) : d(std::make_unique<Private>())
{
    d->store = iniSettingsStore(settingsFile);
    saneAcquire();
}

SaneScanner::~SaneScanner()
{
    saneRelease();
}

QString SaneScanner::lastError() const
{
    return d->lastError;
}

void SaneScanner::setSettingsStore(std::unique_ptr<SettingsStore> store)
{
    d->store = std::move(store);
}

QString SaneScanner::defaultSource() const
{
    return d->store->read(kSourceKey);
}

void SaneScanner::setDefaultSource(const QString& deviceName)
{
    d->store->write(kSourceKey, deviceName);
}

ScanSettings SaneScanner::settings(const QString& deviceName) const
{
    return ScanSettings::fromText(d->store->read(deviceName));
}

void SaneScanner::setSettings(const QString& deviceName, const ScanSettings& settings)
{
    d->store->write(deviceName, settings.toText());
}

int SaneScanner::resolution() const
{
    return d->dpi;
}

void SaneScanner::setResolution(int dpi)
{
    d->dpi = dpi;
}

void SaneScanner::setTextOption(const QByteArray& name, const QString& value)
{
    for (auto& option : d->textOptions)
        if (option.first == name) {
            option.second = value;
            return;
        }
    d->textOptions.append({name, value});
}

bool SaneScanner::acquireToFile(QWidget* owner, const QString& bitmapPath)
{
    d->lastError.clear();
    if (!d->ready())
        return false;
    // A page from an earlier attempt must never pass for this one.
    if (QFile::exists(bitmapPath) && !QFile::remove(bitmapPath)) {
        d->lastError = QStringLiteral("Soubor %1 nelze smazat.").arg(QDir::toNativeSeparators(bitmapPath));
        return false;
    }

    // The dialog has no parent: disabling the owner would disable a child dialog with it.
    ScanProgressDialog dialog;
    dialog.setModal(true);
    const QString device = defaultSource();
    if (!device.isEmpty())
        dialog.setDevice(device);
    if (owner) {
        dialog.adjustSize();
        dialog.move(owner->window()->frameGeometry().center() - dialog.rect().center());
    }
    const bool ownerWasEnabled = owner && owner->isEnabled();
    if (owner)
        owner->setEnabled(false);

    Acquisition acq;
    QObject::connect(&dialog, &ScanProgressDialog::cancelRequested, &dialog, [&acq] { acq.requestCancel(); });
    d->busy = true;
    d->running = &acq;
    AcquireResult result;
    QPointer<ScanProgressDialog> target(&dialog);
    std::atomic<bool> finished{false};
    // The settings store belongs to this thread: the worker asks for a device's settings here
    // and waits, giving up when the acquisition is cancelled meanwhile.
    const auto settingsOf = [&](const QString& name) {
        auto promise = std::make_shared<std::promise<ScanSettings>>();
        std::future<ScanSettings> future = promise->get_future();
        QMetaObject::invokeMethod(
            &dialog, [this, promise, name] { promise->set_value(settings(name)); }, Qt::QueuedConnection);
        while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            if (acq.cancel)
                return ScanSettings();
        return future.get();
    };
    std::thread worker([&, target, device, dpi = d->dpi, textOptions = d->textOptions] {
        result = acquire(acq, device, settingsOf, dpi, textOptions, bitmapPath, target);
        finished = true;
        QMetaObject::invokeMethod(&dialog, &ScanProgressDialog::finish, Qt::QueuedConnection);
    });
    dialog.exec();
    // The dialog closes only when the worker is done, unless the whole application is leaving.
    if (!finished)
        acq.requestCancel();
    worker.join();
    d->running = nullptr;
    d->busy = false;
    if (owner)
        owner->setEnabled(ownerWasEnabled);

    if (result.written)
        return true;
    d->lastError = result.cancelled ? QStringLiteral("Skenování bylo zrušeno.") : result.error;
    QFile::remove(bitmapPath);
    return false;
}

void SaneScanner::closeSource()
{
    if (d->running)
        d->running->requestCancel();
}

bool SaneScanner::selectSource(QWidget* owner)
{
    d->lastError.clear();
    if (!d->ready())
        return false;
    d->busy = true;
    QList<SourceEntry> devices;
    QString error;
    runAside([&] { devices = listDevices(&error); });
    d->busy = false;

    SourceDialog dialog(devices, defaultSource(), owner);
    dialog.setSettingsAction([this, &dialog](const QString& device) {
        if (!editSettingsOf(device, &dialog) && !d->lastError.isEmpty())
            dialog.showError(d->lastError);
    });
    const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.chosen().isEmpty();
    if (!accepted) {
        d->lastError = error;
        return false;
    }
    setDefaultSource(dialog.chosen());
    return true;
}

bool SaneScanner::editSettings(QWidget* owner)
{
    return editSettingsOf(defaultSource(), owner);
}

bool SaneScanner::editSettingsOf(const QString& deviceName, QWidget* owner)
{
    d->lastError.clear();
    if (!d->ready())
        return false;
    d->busy = true;
    DeviceChoices choices;
    QString error;
    runAside([&] {
        QString device = deviceName;
        QString description;
        if (device.isEmpty()) {
            const QList<SourceEntry> devices = listDevices(&error);
            if (devices.isEmpty())
                return;
            device = devices.front().name;
            description = devices.front().description;
        }
        SANE_Handle h = nullptr;
        const SANE_Status status = sane_open(device.toLocal8Bit().constData(), &h);
        if (status != SANE_STATUS_GOOD) {
            error = QStringLiteral("Skener %1 nelze otevřít: %2").arg(device, statusText(status));
            return;
        }
        choices = readChoices(h);
        sane_close(h);
        choices.device = device;
        choices.description = description;
    });
    d->busy = false;
    if (!error.isEmpty()) {
        d->lastError = error;
        return false;
    }
    ScannerSettingsDialog dialog(choices, settings(choices.device), owner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    setSettings(choices.device, dialog.settings());
    return true;
}

} // namespace scan
