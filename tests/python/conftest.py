# Fixtures of the Python module's tests: simulators on pseudo-terminals and
# ser2net in front of one, from tests/support/sim_processes.py. The module is
# the one of the build tree (PYTHONPATH), the programs come from ctest.
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'support'))
from sim_processes import Ser2net, Simulator, stop  # noqa: E402


@pytest.fixture(scope='session')
def programs():
    paths = {name: os.environ.get(name) for name in ('VRXSIM_BIN', 'ROMPUSH_SOURCE_DIR')}
    missing = [name for name, path in paths.items() if not path]
    if missing:
        pytest.skip('not set: ' + ', '.join(missing))
    return paths


@pytest.fixture
def simulators(programs, tmp_path):
    """simulators(n, *args): n simulators with the same vrxsim arguments."""
    started = []

    def start(count=1, *args):
        for k in range(count):
            folder = tmp_path / f'sim{len(started)}'
            folder.mkdir()
            started.append(Simulator(programs['VRXSIM_BIN'], folder, extra=args))
        return started[-count:]

    yield start
    for sim in started:
        stop(sim.process)


@pytest.fixture
def ser2net_for(tmp_path):
    servers = []

    def start(sim, tls=None):
        server = Ser2net(sim.device, tmp_path, chardelay=False, tls=tls)
        servers.append(server)
        return server

    yield start
    for server in servers:
        stop(server.process)
