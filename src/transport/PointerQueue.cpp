/*
 * Links nodes so that Push extends the chain at tail and Pop takes from head.
 */
#include "transport/PointerQueue.h"

PointerQueue::~PointerQueue() {
    void* value;
    while (Pop(value)) {
    }
}

void PointerQueue::Push(void* value) {
    Node* node = new Node{nullptr, value};
    ++count;
    if (tail != nullptr) tail->next = node;
    else head = node;
    tail = node;
}

bool PointerQueue::Pop(void*& value) {
    if (count == 0) return false;
    Node* node = head;
    value = node->value;
    head = node->next;
    // Otherwise the next Push would write through the deleted last node.
    if (head == nullptr) tail = nullptr;
    delete node;
    --count;
    return true;
}
