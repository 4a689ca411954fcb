#!/usr/bin/python3
# A lab's script as it would open the meter: pyvisa with its pure-Python
# backend, the meter as a raw socket instrument. Asks for the identity, sets
# a range and reads it back, tries a calibration command and asks for the
# error; prints each answer on a line of its own.
#
#   visa_client.py PORT
import sys

import pyvisa

meter = pyvisa.ResourceManager("@py").open_resource(f"TCPIP::127.0.0.1::{sys.argv[1]}::SOCKET")
meter.read_termination = meter.write_termination = "\n"
meter.timeout = 10000
print(meter.query("*IDN?"))
meter.write(":SENSE:FRES:RANG:MAN 20OHM")
print(meter.query("SENS:FRES:RANG:MAN?"))
meter.write("CAL:STAT ON")
print(meter.query("SYST:ERR?"))
meter.close()
