#pragma once

// Every controller connection holds a descriptor of the input server. The usual soft
// limit (1,024) is far below what the system allows a process; raising it to the hard
// limit keeps a crowd of connections from starving the channels of descriptors.
// Logs a line when the limit cannot be raised; the process goes on with the old one.
void raise_descriptor_limit();
