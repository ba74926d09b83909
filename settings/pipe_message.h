/* Talking to a pipe: one synchronous call of its message function. */
#ifndef ISISACQ_SETTINGS_PIPE_MESSAGE_H
#define ISISACQ_SETTINGS_PIPE_MESSAGE_H

#include <stdint.h>

#include "isis_toolkit.h"

/* Status a pipe without a message function answers with: a failure that no
 * caller tests by name. */
#define PIPE_NO_MESSAGE_PROC (-1)

/* Sends message with wparam and lparam to pipe and returns the pipe's status.
 * A record that the toolkit left without a message function refuses every
 * message instead of being called through a null pointer. */
static inline int32_t SendPipeMessage(const PipeRecord *pipe, uint32_t message, IsisParam wparam,
                                      IsisParam lparam) {
  if (pipe->messageProc == nullptr) {
    return PIPE_NO_MESSAGE_PROC;
  }
  return pipe->messageProc(pipe->handle, message, wparam, lparam);
}

/* A tag travels to the driver as its low 16 bits. */
static inline IsisParam TagParam(uint32_t tag) { return static_cast<IsisParam>(tag & 0xFFFFu); }

/* A signed 32-bit value travels as its 32 bits. */
static inline IsisParam ValueParam(int32_t value) {
  return static_cast<IsisParam>(static_cast<uint32_t>(value));
}

#endif
