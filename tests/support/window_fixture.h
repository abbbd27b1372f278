#pragma once

#include "core/viewer_state.h"
#include "platform/scripted_platform.h"

#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace lumeno::test {

// What a window's test starts from, case after case: a folder of its own,
// the scripted platform and a fresh viewer state, which the viewer, the sheet
// and the tools share.
class WindowFixture {
protected:
    // Made anew for each case (from init()).
    void makeFixture()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_platform = std::make_unique<ScriptedPlatform>();
        m_state = ViewerState();
    }
    // Gone after each case (from cleanup(), once its windows are).
    void dropFixture()
    {
        m_platform.reset();
        m_dir.reset();
    }

    QString path(const QString &name) const { return m_dir->filePath(name); }

    // The viewer's list: these files of the folder in this order, the first
    // one current, the list's room as a listing makes it.
    void list(const QStringList &names)
    {
        m_state.PhotoList.clear();
        for (const QString &name : names)
            m_state.PhotoList << path(name);
        m_state.PhotoList.resize(std::max<qsizetype>(names.size(), 1000));
        m_state.PhotoLastIndex = int(names.size()) - 1;
        m_state.PhotoIndex = 0;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPlatform> m_platform;
    ViewerState m_state;
};

// The same, for a tool's window: the tool open, its widgets by name, and a
// run ("Выполнить") seen to its end.
template <typename Tool>
class ToolFixture : public WindowFixture {
protected:
    template <typename T = QWidget>
    T *find(const char *name)
    {
        return m_tool->template findChild<T *>(name);
    }
    void run()
    {
        m_tool->Panel1Click();
        QTRY_VERIFY(!m_tool->running());
    }

    QPointer<Tool> m_tool;
};

} // namespace lumeno::test
