// The deployment listener: one thread that receives the packets of the
// engine's channel (opened as kCaller_WOXDeploy before the thread starts),
// relays them to the host as user-interface messages
// (deploy/listener_messages.h) and ends when the deployment does.
//
// How it meets the host's thread:
// - NaxApplet::listenThread is set by startDEListenThread before the new
//   thread can clear it, and cleared by the listener, both under one state
//   lock.
// - The listener uses the applet and the logger only while it holds its use
//   lock and only after checking its stop request; stopDEListenThread (called
//   by finalizeApplet) raises that request and takes the lock, so once it
//   returns no listener touches them again. No lock is held across the open,
//   a receive or the host's callback.
// - At its end the listener closes the channel and clears listenThread
//   before it posts its last message (the exit message), so a host that
//   starts the next deployment on that message finds no deployment under
//   way; the next deployment's channel is a fresh pair, which nothing of this
//   one (its engine, should it linger and write on) reaches.
#pragma once

#include <chrono>

// Starts a deployment's listener thread, having first given the deployment a
// channel of its own: a fresh FIFO pair, opened (openIPCChannel). False, with
// nothing started and nothing posted: with ERROR "Could not open the
// deployment channel: <why>" when the channel cannot be opened; with FATAL
// "A deployment is under way, the DE process is not launched" while a
// deployment is under way (mayStartDeployment); with a FATAL line of its own
// when the thread cannot be made, while stopDEListenThread runs, or while a
// listener that stopDEListenThread could not wait for still holds the
// channel. Threads of earlier listeners that have ended are joined here.
// Thread: the host's calling thread (also from inside the host's callback).
bool startDEListenThread();

// True when a new deployment may start: no listener runs that has not yet
// begun to post its deployment's last message (the exit message, or the
// authorisation-cancelled end), so a host that starts the next deployment
// from inside that callback, or right after it, may. Otherwise FATAL "A
// deployment is under way, the DE process is not launched" and false.
// Thread: the host's calling thread (also from inside the host's callback).
bool mayStartDeployment();

// Ends the listener that startDEListenThread started for a launch whose
// engine could not be started, and waits for it (a bounded time): it closes
// the channel, clears listenThread and posts nothing, so nothing of the
// deployment is left and requests sent afterwards reach no engine. Does
// nothing when no listener runs.
// Thread: the host's calling thread, right after startDEListenThread.
void abandonDEListenThread();

// Asks every listener to end, wakes it wherever it waits on the channel (its
// open, a receive, a write) and waits up to bound for each one; those that
// end are joined. One that does not end in time (it is inside the host's
// callback) is detached: it posts nothing more once its callback returns,
// and from the moment this function returns it touches neither the applet
// nor the logger. The listener's exit message is not posted, and its
// deployment no longer counts as under way (listenThread is cleared). True
// when every listener ended in time (also when there was none).
// Thread: the host's calling thread, also from inside the host's callback on
// the listener thread (that listener is then not waited for).
bool stopDEListenThread(std::chrono::milliseconds bound);

// The listener threads that have not yet ended (0 or 1, more only after a
// stopDEListenThread that could not wait for one).
int liveDEListenThreads();

// Tells the running listener (if any) that pid is an engine launched for its
// deployment (a process handed to platform::reapWhenEnded). Once every engine
// it was told of has ended without coming to the channel, the listener ends
// the deployment with the exit message "-1", within a tenth of a second.
// Thread: the host's calling thread.
void watchDeploymentEngine(int pid);

// IPCImpl::Initialize_IPC_Channel_Ahead(kCaller_WOXDeploy): removes the FIFOs
// under the pair's names (another user's where this process may) and makes a
// fresh pair, then opens both ends without waiting for the engine; the
// listener's wait for the engine is its wait for the engine's first record or
// end. True, or throws QORV::BasicException (ipc_impl.h).
// Thread: the host's calling thread, in startDEListenThread.
bool openIPCChannel();

// IPC_Terminate_Channel. True.
// Thread: the listener thread.
bool closeIPCChannel();
