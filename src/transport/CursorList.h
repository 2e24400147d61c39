// A doubly linked list of pointers with one built-in cursor. The list never owns the values.
//
// Walking idiom: ToHead(), then while (Next()) use Current(). The first Next() after positioning
// yields the node positioned on; RemoveCurrent() during a walk leaves the cursor so that the next
// Next() yields the removed node's successor.
#pragma once

#include "platform/Threads.h"

class CursorList {
public:
    enum CursorState { Fresh, Forward };

    CursorList() = default;
    ~CursorList();
    CursorList(const CursorList&) = delete;
    CursorList& operator=(const CursorList&) = delete;

    void ToHead();
    void ToTail();
    bool Next();
    // The value under the cursor; null when the cursor is on no node.
    void* Current() const;
    void Append(void* value);
    // Does nothing when the cursor is on no node.
    void RemoveCurrent();
    int Count() const { return count; }
    CursorState State() const { return cursorState; }

    // None of the list's own operations takes this lock; a user sharing the list between threads
    // takes it around each compound step (positioning, walking, removing).
    void Lock() { section.Enter(); }
    void Unlock() { section.Leave(); }

private:
    struct Node {
        Node* next;
        Node* prev;
        void* value;
    };

    int count = 0;
    CursorState cursorState = Fresh;
    Node* cursor = nullptr;
    Node* head = nullptr;
    Node* tail = nullptr;
    platform::Lock section;
};
