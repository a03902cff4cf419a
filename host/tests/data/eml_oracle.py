#!/usr/bin/env python3
"""Reads a .eml file with Python's email package and prints what it holds, one fact a line:
HEADER <name> for each top-level header, TO <utf-8 hex of the decoded To>, then for each
attachment ATTACHMENT <utf-8 hex of its file name> <hex of its bytes>, and DEFECTS <count>."""
import email
import email.policy
import sys

with open(sys.argv[1], 'rb') as f:
    message = email.message_from_binary_file(f, policy=email.policy.default)
defects = len(message.defects)
for name in message.keys():
    print('HEADER', name)
if message['To'] is not None:
    print('TO', str(message['To']).encode('utf-8').hex())
for part in message.iter_attachments():
    defects += len(part.defects)
    print('ATTACHMENT', (part.get_filename() or '').encode('utf-8').hex(),
          part.get_payload(decode=True).hex())
print('DEFECTS', defects)
