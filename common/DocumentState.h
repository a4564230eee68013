#pragma once

namespace talvane {

// FModified: the query document may hold unsaved changes. A key press in the editor and a cell
// editor of the parameter table set it; start-up and Open clear it; closing the window reads it.
class DocumentState {
public:
    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }

private:
    bool m_modified = false;
};

} // namespace talvane
