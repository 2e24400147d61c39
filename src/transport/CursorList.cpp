/*
 * Keeps a linked list with a single cursor, whose state tells whether the next Next() yields the
 * cursor's own node (Fresh) or steps on first (Forward). Append and RemoveCurrent move that same
 * cursor, so appending in the middle of a walk loses its place.
 */
#include "transport/CursorList.h"

CursorList::~CursorList() {
    ToHead();
    while (count > 0) RemoveCurrent();
}

void CursorList::ToHead() {
    cursor = head;
    cursorState = Fresh;
}

void CursorList::ToTail() {
    cursor = tail;
    cursorState = Fresh;
}

bool CursorList::Next() {
    if (cursorState == Fresh) cursorState = Forward;
    else if (cursor != nullptr) cursor = cursor->next;
    if (cursor != nullptr) return true;
    cursorState = Fresh;
    return false;
}

void* CursorList::Current() const { return cursor != nullptr ? cursor->value : nullptr; }

void CursorList::Append(void* value) {
    Node* node = new Node{nullptr, tail, value};
    if (tail != nullptr) tail->next = node;
    else head = node;
    tail = node;
    ++count;
    cursor = node;
    cursorState = Fresh;
}

void CursorList::RemoveCurrent() {
    Node* node = cursor;
    if (node == nullptr) return;
    if (node != head && node != tail) {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        // Stepping back keeps a forward walk complete: removing B from A, B, C leaves the cursor
        // on A, and the next Next() yields C.
        cursor = node->prev;
    } else if (node == tail && node != head) {
        tail = node->prev;
        tail->next = nullptr;
        cursor = tail;
    } else if (node == head && node != tail) {
        head = node->next;
        head->prev = nullptr;
        cursor = head;
        // Fresh: the next Next() stays on the new head instead of skipping it.
        cursorState = Fresh;
    } else {
        head = tail = cursor = nullptr;
        cursorState = Fresh;
    }
    --count;
    delete node;
}
