# The installed Python package, run by the Python of the environment it was
# installed into: the module imports from there and downloads to vrxsim, its
# version is the program's, the type stubs are there, and the labgrid driver
# imports beside it (labgrid itself from Debian's python3).
#   python venv_check.py SOURCE_DIR VRXSIM ROMPUSH
import importlib.metadata
import os
import subprocess
import sys
import tempfile
from pathlib import Path

source, vrxsim, program = sys.argv[1:4]
sys.path.insert(0, os.path.join(source, 'tests', 'support'))
from sim_processes import Simulator  # noqa: E402

import rompush  # noqa: E402

failures = []


def check(condition, what):
    print(('ok    ' if condition else 'FAIL  ') + what)
    if not condition:
        failures.append(what)


environment = Path(sys.prefix).resolve()
package = Path(rompush.__file__).resolve().parent
check(environment in package.parents, f'rompush imports from the environment ({package})')

program_version = subprocess.run([program, '--version'], capture_output=True, text=True,
                                 check=True).stdout.splitlines()[0]
metadata_version = importlib.metadata.version('rompush')
check(program_version == f'rompush {metadata_version}',
      f'the package version {metadata_version} is the program\'s ({program_version})')
check(rompush.__version__ == metadata_version,
      f'rompush.__version__ {rompush.__version__} is the package version')

installed = {str(f) for f in importlib.metadata.files('rompush')}
for stub in ('rompush/__init__.pyi', 'rompush/py.typed'):
    check((package.parent / stub).is_file() and stub in installed, f'{stub} installed and recorded')

image = rompush.load_image(os.path.join(source, 'examples', 'demo.hex'))
with tempfile.TemporaryDirectory() as folder:
    sim = Simulator(vrxsim, Path(folder))
    try:
        with rompush.connect(sim.port) as emulator:
            result = emulator.download(image, eprom_type=6, block=True, verify=True)
    finally:
        record = sim.finish()
    check(result.bytes_confirmed == image.size == 8192,
          f'a download confirms all {image.size} bytes ({result.bytes_confirmed})')
    check(sim.saved.read_bytes() == image.bytes(0, image.size),
          'the simulator holds the image byte for byte')
    check(record.get('crc-received') == record.get('crc-computed') == f'{image.crc16:04X}',
          f'the simulator received and computed the CRC {image.crc16:04X}')

# labgrid comes from Debian's python3; the driver and the module it uses must
# be the environment's.
sys.path.append('/usr/lib/python3/dist-packages')
import rompushdriver  # noqa: E402

driver = Path(rompushdriver.__file__).resolve()
check(environment in driver.parents, f'rompushdriver imports from the environment ({driver})')
check(rompushdriver.rompush_module is rompush, 'the driver runs downloads in-process through the module')

if failures:
    sys.exit(f'{len(failures)} check(s) failed')
