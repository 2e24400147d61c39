// A minimal first-in first-out queue of pointers. It has no lock of its own: each user guards it
// with its own lock. It never owns the values; destruction releases only its nodes.
#pragma once

class PointerQueue {
public:
    PointerQueue() = default;
    ~PointerQueue();
    PointerQueue(const PointerQueue&) = delete;
    PointerQueue& operator=(const PointerQueue&) = delete;

    void Push(void* value);
    // False on an empty queue, which leaves value untouched.
    bool Pop(void*& value);
    int Count() const { return count; }

private:
    struct Node {
        Node* next;
        void* value;
    };

    int count = 0;
    Node* head = nullptr;
    Node* tail = nullptr;
};
