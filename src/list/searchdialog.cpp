#include "list/searchdialog.h"

#include "app/guard.h"
#include "base/formats.h"
#include "db/dataset.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace list {

// ---------------------------------------------------------------- value model

SearchValueModel::SearchValueModel(const db::Dataset& dataset, QObject* parent)
    : QAbstractListModel(parent), m_dataset(dataset)
{}

void SearchValueModel::setField(int field)
{
    beginResetModel();
    m_field = field;
    m_folded.clear();
    m_offsets.clear();
    m_shown.clear();
    m_narrowedBy.clear();
    m_earlier.clear();
    const int rows = m_dataset.isOpen() && field >= 0 ? m_dataset.recordCount() : 0;
    m_offsets.reserve(std::size_t(rows) + 1);
    m_shown.reserve(std::size_t(rows));
    for (int r = 0; r < rows; ++r) {
        m_offsets.push_back(int(m_folded.size()));
        m_folded += m_dataset.textAt(r, field);
        m_shown.push_back(r);
    }
    m_offsets.push_back(int(m_folded.size()));
    // Simple case folding keeps the length of the text, so the offsets stay valid; fold
    // row by row in the rare case it does not.
    QString folded = m_folded.toCaseFolded();
    if (folded.size() == m_folded.size()) {
        m_folded = std::move(folded);
    } else {
        QString byRow;
        std::vector<int> offsets;
        offsets.reserve(m_offsets.size());
        for (int r = 0; r < rows; ++r) {
            offsets.push_back(int(byRow.size()));
            byRow +=
                QStringView(m_folded).sliced(m_offsets[r], m_offsets[r + 1] - m_offsets[r]).toString().toCaseFolded();
        }
        offsets.push_back(int(byRow.size()));
        m_folded = std::move(byRow);
        m_offsets = std::move(offsets);
    }
    m_masks.resize(std::size_t(rows));
    const QChar* all = m_folded.constData();
    for (int r = 0; r < rows; ++r) {
        std::uint64_t mask = 0;
        for (int i = m_offsets[r]; i < m_offsets[r + 1]; ++i)
            mask |= charBit(all[i]);
        m_masks[std::size_t(r)] = mask;
    }
    endResetModel();
}

std::uint64_t SearchValueModel::charBit(QChar c)
{
    // Letters, digits and the blank each have a bit of their own; everything else shares
    // the rest. A row can hold a text only when it has every bit of the text's characters.
    const char16_t u = c.unicode();
    if (u >= u'a' && u <= u'z')
        return std::uint64_t(1) << (u - u'a');
    if (u >= u'0' && u <= u'9')
        return std::uint64_t(1) << (26 + u - u'0');
    if (u == u' ')
        return std::uint64_t(1) << 36;
    return std::uint64_t(1) << (37 + u % 27);
}

std::uint64_t SearchValueModel::maskOf(QStringView text)
{
    std::uint64_t mask = 0;
    for (const QChar c : text)
        mask |= charBit(c);
    return mask;
}

void SearchValueModel::narrow(const QString& text, bool matchParts)
{
    const QString needle = text.toCaseFolded();
    const int rows = m_offsets.empty() ? 0 : int(m_offsets.size()) - 1;
    if (matchParts != m_narrowedByParts)
        m_earlier.clear();
    std::vector<int> kept;
    if (needle.isEmpty()) {
        m_earlier.clear();
        kept.resize(std::size_t(rows));
        for (int r = 0; r < rows; ++r)
            kept[std::size_t(r)] = r;
    } else {
        // The results of shorter texts typed on the way stay at hand: a deleted character
        // takes one back, an appended one narrows the longest that the text extends.
        if (matchParts == m_narrowedByParts && !m_narrowedBy.isEmpty() && needle.startsWith(m_narrowedBy) &&
            needle != m_narrowedBy)
            m_earlier.push_back({m_narrowedBy, std::move(m_shown)});
        while (!m_earlier.empty() && !needle.startsWith(m_earlier.back().text))
            m_earlier.pop_back();
        if (!m_earlier.empty() && m_earlier.back().text == needle) {
            kept = std::move(m_earlier.back().shown);
            m_earlier.pop_back();
        } else if (!m_earlier.empty() && !(matchParts && m_earlier.back().shown.size() > std::size_t(rows) / 4)) {
            // A longer text keeps a subset of what the shorter one kept.
            const std::vector<int>& base = m_earlier.back().shown;
            const std::uint64_t mask = maskOf(needle);
            kept.reserve(base.size());
            for (int r : base)
                if ((m_masks[std::size_t(r)] & mask) == mask && matches(r, needle, matchParts))
                    kept.push_back(r);
        } else if (matchParts) {
            kept = scanAll(needle);
        } else {
            for (int r = 0; r < rows; ++r)
                if (matches(r, needle, false))
                    kept.push_back(r);
        }
    }
    beginResetModel();
    m_shown = std::move(kept);
    m_narrowedBy = needle;
    m_narrowedByParts = matchParts;
    endResetModel();
}

bool SearchValueModel::matches(int row, const QString& needle, bool matchParts) const
{
    const QStringView value = QStringView(m_folded).sliced(m_offsets[row], m_offsets[row + 1] - m_offsets[row]);
    if (!matchParts)
        return value.startsWith(needle);
    // The first character by a vectorised search, the rest compared in place: for the short
    // values of a list this beats a general substring search, which prepares a skip table
    // on every call.
    const QChar first = needle.front();
    const QStringView rest = QStringView(needle).sliced(1);
    const qsizetype last = value.size() - needle.size();
    for (qsizetype at = 0; at <= last && (at = value.indexOf(first, at)) >= 0 && at <= last; ++at)
        if (value.sliced(at + 1, rest.size()) == rest)
            return true;
    return false;
}

std::vector<int> SearchValueModel::scanAll(const QString& needle) const
{
    // Rows that lack one of the text's characters are passed over by their masks; when few
    // are left, only those are searched.
    const std::uint64_t mask = maskOf(needle);
    const int rows = int(m_masks.size());
    std::vector<int> candidates;
    for (int r = 0; r < rows; ++r)
        if ((m_masks[std::size_t(r)] & mask) == mask)
            candidates.push_back(r);
    if (candidates.size() < std::size_t(rows) / 2) {
        std::vector<int> kept;
        kept.reserve(candidates.size());
        for (int r : candidates)
            if (matches(r, needle, true))
                kept.push_back(r);
        return kept;
    }
    // Otherwise one pass over all the folded texts back to back, looking for the first
    // character (a vectorised search) and checking the rest in place; a hit counts only
    // within one row.
    std::vector<int> kept;
    const QStringView all(m_folded);
    const QChar first = needle.front();
    const QStringView rest = QStringView(needle).sliced(1);
    qsizetype at = 0;
    int row = 0;
    while ((at = all.indexOf(first, at)) >= 0) {
        while (m_offsets[row + 1] <= at)
            ++row;
        if (at + needle.size() <= m_offsets[row + 1] && all.sliced(at + 1, rest.size()) == rest) {
            kept.push_back(row);
            at = m_offsets[row + 1]; // the row is in: on to the next one
        } else {
            ++at;
        }
    }
    return kept;
}

int SearchValueModel::entryOf(int row) const
{
    const auto it = std::lower_bound(m_shown.begin(), m_shown.end(), row);
    return it != m_shown.end() && *it == row ? int(it - m_shown.begin()) : -1;
}

QString SearchValueModel::text(int entry) const
{
    if (entry < 0 || entry >= int(m_shown.size()) || !m_dataset.isOpen() || m_field < 0)
        return {};
    return m_dataset.textAt(m_shown[entry], m_field);
}

int SearchValueModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant SearchValueModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    return text(index.row());
}

// ---------------------------------------------------------------- dialog

SearchDialog::SearchDialog(db::Dataset& dataset, const QString& field, QWidget* parent)
    : QDialog(parent), m_dataset(dataset)
{
    setObjectName(QStringLiteral("Hledat"));
    setWindowTitle(QStringLiteral("Hledat"));
    setModal(true);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    m_startRow = dataset.isOpen() ? dataset.recNo() : -1;

    m_fieldBox = new QComboBox(this);
    m_fieldBox->setObjectName(QStringLiteral("Prohledavat"));
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("CoHledat"));
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("hodnoty"));
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_model = new SearchValueModel(dataset, this);
    m_list->setModel(m_model);
    auto* take = new QPushButton(QStringLiteral("převzít"), this);
    take->setObjectName(QStringLiteral("prevzit"));
    take->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("storno"), this);
    cancel->setObjectName(QStringLiteral("storno"));
    cancel->setAutoDefault(false);
    m_showList = new QCheckBox(QStringLiteral("zobrazit výběr"), this);
    m_showList->setObjectName(QStringLiteral("zobrazitVyber"));
    m_showList->setChecked(true);
    m_matchParts = new QCheckBox(QStringLiteral("hledat i části"), this);
    m_matchParts->setObjectName(QStringLiteral("hledatCasti"));
    m_matchParts->setChecked(true);
    m_matchParts->hide();

    auto* form = new QGridLayout;
    auto* fieldLabel = new QLabel(QStringLiteral("Prohledávat"), this);
    fieldLabel->setBuddy(m_fieldBox);
    auto* textLabel = new QLabel(QStringLiteral("Co hledat"), this);
    textLabel->setBuddy(m_text);
    form->addWidget(fieldLabel, 0, 0);
    form->addWidget(m_fieldBox, 0, 1);
    form->addWidget(textLabel, 1, 0);
    form->addWidget(m_text, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_showList);
    buttons->addWidget(m_matchParts);
    buttons->addStretch();
    buttons->addWidget(take);
    buttons->addWidget(cancel);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(m_list, 1);
    v->addLayout(buttons);
    resize(360, 420);

    // Every field a value list can show: all but raw bytes.
    int preset = 0;
    if (dataset.isOpen()) {
        const int wanted = dataset.fieldIndex(field);
        for (int f = 0; f < dataset.fieldCount(); ++f) {
            if (dataset.field(f).kind == db::FieldKind::Bytes)
                continue;
            if (f == wanted)
                preset = int(m_comboFields.size());
            m_comboFields.push_back(f);
            m_fieldBox->addItem(dataset.field(f).name);
        }
    }
    if (!m_comboFields.empty()) {
        m_fieldBox->setCurrentIndex(preset);
        chooseField(preset);
    }

    connect(m_fieldBox, &QComboBox::currentIndexChanged, this, [this](int i) { chooseField(i); });
    connect(m_text, &QLineEdit::textChanged, this, [this] { narrow(); });
    connect(m_matchParts, &QCheckBox::toggled, this, [this] { narrow(); });
    connect(m_showList, &QCheckBox::toggled, m_list, &QWidget::setVisible);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& i) { entryHighlighted(i); });
    connect(m_list, &QListView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.isValid())
            accept();
    });
    connect(take, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_text->installEventFilter(this);
    m_text->setFocus();
}

SearchDialog::~SearchDialog() = default;

void SearchDialog::setShowList(bool show)
{
    m_showList->setChecked(show);
    m_list->setVisible(show);
}

void SearchDialog::setMatchParts(bool matchParts)
{
    m_matchParts->setChecked(matchParts);
}

void SearchDialog::chooseField(int comboIndex)
{
    if (comboIndex < 0 || comboIndex >= int(m_comboFields.size()))
        return;
    m_model->setField(m_comboFields[comboIndex]);
    if (m_text->text().isEmpty()) {
        // Nothing typed yet: the list shows every value with the current row highlighted.
        const int entry = m_model->entryOf(m_dataset.isOpen() ? m_dataset.recNo() : -1);
        if (entry >= 0)
            m_list->setCurrentIndex(m_model->index(entry));
    } else {
        narrow();
    }
}

void SearchDialog::narrow()
{
    m_model->narrow(m_text->text(), m_matchParts->isChecked());
    if (m_model->rowCount() > 0)
        m_list->setCurrentIndex(m_model->index(0));
}

void SearchDialog::entryHighlighted(const QModelIndex& index)
{
    if (!index.isValid() || !m_dataset.isOpen())
        return;
    const int row = m_model->rowOf(index.row());
    if (row == m_dataset.recNo())
        return;
    if (app::guard(this, [&] { m_dataset.moveTo(row); }))
        emit rowFollowed(row);
}

bool SearchDialog::keyFits(const QString& typed) const
{
    const int c = m_fieldBox->currentIndex();
    if (c < 0 || c >= int(m_comboFields.size()))
        return true;
    const db::FieldKind kind = m_dataset.field(m_comboFields[c]).kind;
    for (const QChar ch : typed) {
        if (ch.isDigit())
            continue;
        switch (kind) {
        case db::FieldKind::Integer:
            if (ch == QLatin1Char('-') || ch == QLatin1Char('+'))
                continue;
            return false;
        case db::FieldKind::Float:
            if (QStringLiteral("-+.,").contains(ch) || ch == base::decimalSeparator())
                continue;
            return false;
        case db::FieldKind::Date:
        case db::FieldKind::DateTime:
            if (QStringLiteral(".-/: ").contains(ch))
                continue;
            return false;
        default:
            continue;
        }
    }
    return true;
}

bool SearchDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_text && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // Walk the value list without leaving the text.
            QApplication::sendEvent(m_list, event);
            return true;
        default:
            break;
        }
        const QString typed = key->text();
        if (!typed.isEmpty() && typed.at(0).isPrint() && !(key->modifiers() & Qt::ControlModifier) && !keyFits(typed)) {
            QApplication::beep();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SearchDialog::done(int result)
{
    if (m_dataset.isOpen()) {
        if (result == QDialog::Accepted) {
            const QModelIndex i = m_list->currentIndex();
            if (i.isValid())
                app::guard(this, [&] { m_dataset.moveTo(m_model->rowOf(i.row())); });
        } else if (m_startRow >= 0) {
            app::guard(this, [&] { m_dataset.moveTo(m_startRow); });
        }
        emit rowFollowed(m_dataset.recNo());
    }
    QDialog::done(result);
}

} // namespace list
