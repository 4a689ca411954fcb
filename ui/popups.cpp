// Modal popups. Each is described once (ui::test::Shown); in test mode the
// script answers it, otherwise a Qt dialog does. Every one is recorded.
#include "detail.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

using namespace detail;
using test::Answer;
using test::Kind;
using test::Shown;

namespace {

// Scripts that answer by Label must use exactly these texts.
const QString kYes = QStringLiteral("Ja");
const QString kNo = QStringLiteral("Nein");
const QString kCancel = QStringLiteral("Abbrechen");

// Used only in reports, so a wrong answer names the sort of popup it met.
QString kind_name(Kind k) {
  switch (k) {
    case Kind::Message: return QStringLiteral("message");
    case Kind::Confirm: return QStringLiteral("confirm");
    case Kind::Prompt: return QStringLiteral("prompt");
    case Kind::Generic: return QStringLiteral("generic message");
    case Kind::FileSelect: return QStringLiteral("file selection");
    case Kind::DirSelect: return QStringLiteral("folder selection");
    case Kind::Print: return QStringLiteral("print dialog");
    case Kind::Panel: return QStringLiteral("panel");
  }
  return {};
}

void wrong_answer(const Shown& s, const QString& why) {
  report(QStringLiteral("%1 \"%2\" / \"%3\": %4").arg(kind_name(s.kind), s.title, s.text, why));
}

// Which of a popup's buttons (1-based) an answer presses; 0 when it presses none.
int button_of(const Shown& s, const Answer& a, int enter_button, int escape_button) {
  // Button answers are 1-based and must name a non-empty label. Label answers take the first
  // button with exactly that text; for {"Ja","Nein"}, "Nein" is index 1, so button 2.
  switch (a.type) {
    case Answer::Button:
      if (a.button >= 1 && a.button <= s.buttons.size() && !s.buttons[a.button - 1].isEmpty()) return a.button;
      wrong_answer(s, QStringLiteral("it has no button %1").arg(a.button));
      return 0;
    case Answer::Label: {
      const int i = s.buttons.indexOf(a.text);
      if (i >= 0) return i + 1;
      wrong_answer(s, QStringLiteral("it has no button \"%1\"").arg(a.text));
      return 0;
    }
    // Enter and Escape press a button only where the caller gave that key one; 0 or less means
    // none.
    case Answer::Enter:
      if (enter_button > 0) return enter_button;
      wrong_answer(s, QStringLiteral("Enter chooses no button here"));
      return 0;
    case Answer::Escape:
      if (escape_button > 0) return escape_button;
      wrong_answer(s, QStringLiteral("Escape chooses no button here"));
      return 0;
    // Text, Path and every other answer type press no button here.
    default:
      wrong_answer(s, QStringLiteral("answered with text, path or commit"));
      return 0;
  }
}

// The last button of a popup, the one a program's end chooses when Escape
// chooses none.
int last_button(const Shown& s) {
  // Trailing empty labels are skipped, so {"A","B",""} gives 2; with no non-empty label at all the
  // result is 1.
  for (qsizetype i = s.buttons.size(); i > 0; --i)
    if (!s.buttons[i - 1].isEmpty()) return static_cast<int>(i);
  return 1;
}

// The three-button dialog: Enter and Escape choose only the buttons given
// for them, and the window cannot be closed any other way, except by the
// program's end.
class ButtonDialog : public QDialog {
 public:
  // Only non-empty labels get a button, but each keeps its 1-based position as the result. With
  // {"A","","C"} there is no button 2, and C returns 3.
  ButtonDialog(const Shown& s, int focus, int enter, int escape)
      : enter_(enter), escape_(escape), last_(last_button(s)) {
    setWindowTitle(s.title);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(s.text);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (int i = 0; i < s.buttons.size(); ++i) {
      if (s.buttons[i].isEmpty()) continue;
      auto* b = new QPushButton(s.buttons[i]);
      // With auto-default off, Return does not press a focused button through the default-button
      // mechanism; keyPressEvent alone decides what Enter chooses.
      b->setAutoDefault(false);
      connect(b, &QPushButton::clicked, this, [this, i] { done(i + 1); });
      row->addWidget(b);
      // focus is 1-based; if it names an empty or missing label, no button gets focus.
      if (i + 1 == focus) focus_ = b;
    }
    layout->addLayout(row);
    give_mnemonics(this);
  }

  int run() {
    if (focus_) focus_->setFocus();
    return exec();
  }

 protected:
  // Other keys are not passed on to QDialog, so its own Enter and Escape handling never runs from
  // here.
  void keyPressEvent(QKeyEvent* e) override {
    const int key = e->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && enter_ > 0) done(enter_);
    else if (key == Qt::Key_Escape && escape_ > 0) done(escape_);
  }
  // A close request without an Escape button is ignored, unless the program is ending; then it
  // takes the last button, as run_buttons does.
  void reject() override {
    if (escape_ > 0) done(escape_);
    else if (modal_windows_cancelled()) done(last_);
  }

 private:
  int enter_, escape_, last_;
  QPushButton* focus_ = nullptr;
};

int run_buttons(Shown& s, int focus, int enter, int escape) {
  // At the program's end no popup is shown; Escape's button or the last one is the answer. A
  // confirm (Ja/Nein, Escape 2) thus gets 2, not confirmed.
  if (modal_windows_cancelled()) {
    note_popup_at_end(s);
    return escape > 0 ? escape : last_button(s);
  }
  if (test::test_mode()) {
    const std::optional<Answer> a = scripted_answer(s);
    int b = a ? button_of(s, *a, enter, escape) : 0;
    // A missing or unusable scripted answer falls back to Escape's button or, without one, to the
    // button count, which after trimming trailing empty labels is the last button.
    if (b == 0) b = escape > 0 ? escape : static_cast<int>(s.buttons.size());
    return b;
  }
  ButtonDialog dlg(s, focus, enter, escape);
  return dlg.run();
}

// ".txt" becomes "*.txt", a blank pattern becomes "*", and surrounding spaces are dropped.
QString normal_pattern(const QString& pattern) {
  QString p = pattern.trimmed();
  if (p.startsWith(QLatin1Char('.'))) p.prepend(QLatin1Char('*'));
  return p.isEmpty() ? QStringLiteral("*") : p;
}

// "*.txt" gives "txt"; "*.*" and "data" give empty, which turns the extension rules off.
QString extension_of(const QString& pattern) {
  const qsizetype dot = pattern.lastIndexOf(QLatin1Char('.'));
  if (dot < 0 || pattern.mid(dot + 1).contains(QLatin1Char('*'))) return {};
  return pattern.mid(dot + 1);
}

// The same rules as the real dialog: a name saved without the restricted
// extension gets it; a loaded name must have it.
QString checked_path(const Shown& s, QString path, FileSelectMode mode, bool restrict_ext, const QString& ext) {
  if (!restrict_ext || ext.isEmpty()) return path;
  // The match ignores case: "A.TXT" has the extension "txt".
  const bool has = path.endsWith(QLatin1Char('.') + ext, Qt::CaseInsensitive);
  if (has) return path;
  if (mode == FILE_SAVE) {
    // A device, pipe or folder named as the target stays the target, so the
    // writer refuses it, instead of a file beside it getting written.
    const QFileInfo named(path);
    if ((named.exists() || named.isSymLink()) && !named.isFile()) return path;
    // For example, "out" with extension "csv" becomes "out.csv".
    return path + QLatin1Char('.') + ext;
  }
  // A loaded name without the extension is reported and comes back empty, the same as a cancel.
  wrong_answer(s, QStringLiteral("only *.%1 can be chosen, not %2").arg(ext, path));
  return {};
}

}  // namespace

void message_popup(const QString& title, const QString& text) {
  // One OK button serves focus, Enter and Escape, and the result is always 1.
  Shown s{Kind::Message, title, text, {QStringLiteral("OK")}, 1, {}};
  run_buttons(s, 1, 1, 1);
  s.result = 1;
  record(s);
}

int confirm_popup(const QString& title, const QString& text) {
  Shown s{Kind::Confirm, title, text, {kYes, kNo}, 0, {}};
  // Only Ja confirms; Nein, Escape, a bad script answer and the program's end all give 0.
  s.result = run_buttons(s, 1, 1, 2) == 1 ? 1 : 0;
  record(s);
  return s.result;
}

int generic_message_popup(const QString& title, const QString& text, const QString& button1,
                          const QString& button2, const QString& button3, int focus_button,
                          int enter_button, int escape_button) {
  Shown s{Kind::Generic, title, text, {button1, button2, button3}, 0, {}};
  while (!s.buttons.isEmpty() && s.buttons.back().isEmpty()) s.buttons.removeLast();
  s.result = run_buttons(s, focus_button, enter_button, escape_button);
  record(s);
  return s.result;
}

QString prompt_popup(const QString& title, const QString& message, int max_chars, bool cancel_button) {
  Shown s{Kind::Prompt, title, message, {QStringLiteral("OK")}, 0, {}};
  if (cancel_button) s.buttons << kCancel;
  QString answer;
  if (modal_windows_cancelled()) {
    note_popup_at_end(s);
  } else if (test::test_mode()) {
    const std::optional<Answer> a = scripted_answer(s);
    // For example, max_chars 4 turns "12345" into "1234".
    if (a && a->type == Answer::Text) answer = a->text.left(max_chars);   // the field takes no more
    else if (a && (a->type == Answer::Button || a->type == Answer::Label))
      button_of(s, *a, 1, cancel_button ? 2 : 0);   // OK with nothing typed, or Abbrechen: no answer
    else if (a && a->type != Answer::Enter && a->type != Answer::Escape) wrong_answer(s, QStringLiteral("a prompt takes text, a button, Enter or Escape"));
  } else {
    QDialog dlg;
    dlg.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dlg);
    auto* text = new QLabel(message);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    auto* edit = new QLineEdit;
    edit->setMaxLength(max_chars);
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    if (cancel_button) buttons->addButton(kCancel, QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // Return in the field accepts, like OK.
    QObject::connect(edit, &QLineEdit::returnPressed, &dlg, &QDialog::accept);
    give_mnemonics(&dlg);
    if (dlg.exec() == QDialog::Accepted) answer = edit->text();
  }
  // The result is 1 only for non-empty text, so OK on an empty field cannot be told from a cancel.
  s.result = answer.isEmpty() ? 0 : 1;
  s.answer = answer;
  record(s);
  return answer;
}

QString file_select_popup(const QString& folder, const QString& pattern, const QString& title,
                          FileSelectMode mode, bool restrict_ext, bool allow_mkdir) {
  const QString pat = normal_pattern(pattern);
  const QString ext = extension_of(pat);
  Shown s{Kind::FileSelect, title, QDir(folder).filePath(pat), {}, 0, {}};
  QString path;
  if (modal_windows_cancelled()) {
    note_popup_at_end(s);
  } else if (test::test_mode()) {
    const std::optional<Answer> a = scripted_answer(s);
    // A scripted path goes through the same extension rules as a real choice.
    if (a && a->type == Answer::Path) path = checked_path(s, a->text, mode, restrict_ext, ext);
    else if (a && a->type != Answer::Escape) wrong_answer(s, QStringLiteral("a file selection takes a path or Escape"));
  } else {
    QFileDialog dlg(nullptr, title, folder);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    // ReadOnly keeps the dialog from creating folders; allow_mkdir lifts it.
    dlg.setOption(QFileDialog::ReadOnly, !allow_mkdir);
    dlg.setAcceptMode(mode == FILE_SAVE ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(mode == FILE_SAVE ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QStringList filters{pat};
    // An unrestricted choice adds "*" so any file can be picked; a restricted one offers only the
    // pattern.
    if (!restrict_ext) filters << QStringLiteral("*");
    dlg.setNameFilters(filters);
    // The dialog appends the suffix to names typed without one; checked_path still judges whatever
    // comes back.
    if (restrict_ext && !ext.isEmpty()) dlg.setDefaultSuffix(ext);
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
      path = checked_path(s, dlg.selectedFiles().front(), mode, restrict_ext, ext);
  }
  s.answer = path;
  s.result = path.isEmpty() ? 0 : 1;
  record(s);
  return path;
}

QString dir_select_popup(const QString& folder, const QString& title, bool allow_cancel, bool allow_mkdir) {
  Shown s{Kind::DirSelect, title, folder, {}, 0, {}};
  QString path;
  if (modal_windows_cancelled()) {
    note_popup_at_end(s);
  } else if (test::test_mode()) {
    const std::optional<Answer> a = scripted_answer(s);
    // A scripted folder is taken as given, without any check.
    if (a && a->type == Answer::Path) path = a->text;
    else if (a && a->type == Answer::Escape && !allow_cancel) wrong_answer(s, QStringLiteral("it cannot be cancelled"));
    else if (a && a->type != Answer::Escape) wrong_answer(s, QStringLiteral("a folder selection takes a path or Escape"));
  } else {
    QFileDialog dlg(nullptr, title, folder);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    dlg.setOption(QFileDialog::ReadOnly, !allow_mkdir);
    dlg.setFileMode(QFileDialog::Directory);
    // Without cancel the dialog comes back until a folder is chosen.
    do {
      if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) path = dlg.selectedFiles().front();
    } while (path.isEmpty() && !allow_cancel && !modal_windows_cancelled());
  }
  // Separators are turned into forward slashes, and that form is both recorded and returned.
  s.answer = QDir::fromNativeSeparators(path);
  s.result = path.isEmpty() ? 0 : 1;
  record(s);
  return s.answer;
}

}  // namespace ui
