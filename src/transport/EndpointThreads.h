// The four thread bodies of a DatagramEndpoint; each takes the endpoint as its argument and runs
// until its run flag is cleared.
#pragma once

unsigned ReceiveThread(void* endpoint);
unsigned SendThread(void* endpoint);
unsigned DeliveryThread(void* endpoint);
unsigned WorkerThread(void* endpoint);
