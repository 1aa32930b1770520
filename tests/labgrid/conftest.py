# Fixtures of the labgrid driver's tests: the emulator simulator on a
# pseudo-terminal, a ser2net in front of it configured as labgrid's exporter
# configures it, and a local labgrid environment (no coordinator).
#
# The programs come from the environment: ROMPUSH_BIN, VRXSIM_BIN and
# ROMPUSH_SOURCE_DIR (ctest sets them).
import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'support'))
from sim_processes import Ser2net, Simulator, stop  # noqa: E402


@pytest.fixture(scope='session')
def programs():
    paths = {name: os.environ.get(name) for name in ('ROMPUSH_BIN', 'VRXSIM_BIN', 'ROMPUSH_SOURCE_DIR')}
    missing = [name for name, path in paths.items() if not path]
    if missing:
        pytest.skip('not set: ' + ', '.join(missing))
    return paths


@pytest.fixture
def simulator(programs, tmp_path, request):
    """vrxsim; faults from @pytest.mark.vrxsim_faults(...)."""
    marker = request.node.get_closest_marker('vrxsim_faults')
    sim = Simulator(programs['VRXSIM_BIN'], tmp_path, marker.args if marker else ())
    yield sim
    stop(sim.process)


@pytest.fixture
def ser2net(simulator, tmp_path):
    try:
        subprocess.run(['ser2net', '-v'], capture_output=True, check=False)
    except FileNotFoundError:
        pytest.skip('ser2net is not installed')
    server = Ser2net(simulator.device, tmp_path)
    yield server
    stop(server.process)


def pytest_configure(config):
    config.addinivalue_line('markers', 'vrxsim_faults(*rules): --fault rules for vrxsim')
