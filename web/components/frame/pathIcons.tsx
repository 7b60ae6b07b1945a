import type { SvgIconComponent } from '@mui/icons-material';
import HomeOutlined from '@mui/icons-material/HomeOutlined';
import DashboardOutlined from '@mui/icons-material/DashboardOutlined';
import PeopleOutlined from '@mui/icons-material/PeopleOutlined';
import HowToRegOutlined from '@mui/icons-material/HowToRegOutlined';
import ClassOutlined from '@mui/icons-material/ClassOutlined';
import FactCheckOutlined from '@mui/icons-material/FactCheckOutlined';
import QuizOutlined from '@mui/icons-material/QuizOutlined';
import EventNoteOutlined from '@mui/icons-material/EventNoteOutlined';
import AssignmentOutlined from '@mui/icons-material/AssignmentOutlined';
import PaymentsOutlined from '@mui/icons-material/PaymentsOutlined';
import CreditCard from '@mui/icons-material/CreditCard';
import AccountBalanceOutlined from '@mui/icons-material/AccountBalanceOutlined';
import LibraryBooksOutlined from '@mui/icons-material/LibraryBooksOutlined';
import HotelOutlined from '@mui/icons-material/HotelOutlined';
import DirectionsBusOutlined from '@mui/icons-material/DirectionsBusOutlined';
import Inventory2Outlined from '@mui/icons-material/Inventory2Outlined';
import LocalHospitalOutlined from '@mui/icons-material/LocalHospitalOutlined';
import SecurityOutlined from '@mui/icons-material/SecurityOutlined';
import GroupsOutlined from '@mui/icons-material/GroupsOutlined';
import CampaignOutlined from '@mui/icons-material/CampaignOutlined';
import GavelOutlined from '@mui/icons-material/GavelOutlined';
import MilitaryTechOutlined from '@mui/icons-material/MilitaryTechOutlined';
import SchoolOutlined from '@mui/icons-material/SchoolOutlined';
import ListAltOutlined from '@mui/icons-material/ListAltOutlined';
import SettingsOutlined from '@mui/icons-material/SettingsOutlined';
import BarChartOutlined from '@mui/icons-material/BarChartOutlined';

export const PATH_ICONS: Readonly<Record<string, SvgIconComponent>> = {
  '/': HomeOutlined,
  '/dashboard': DashboardOutlined,
  '/school': PeopleOutlined,
  '/profile': PeopleOutlined,
  '/admissions': HowToRegOutlined,
  '/academics': ClassOutlined,
  '/attendance': FactCheckOutlined,
  '/exams': QuizOutlined,
  '/timetable': EventNoteOutlined,
  '/lms': AssignmentOutlined,
  '/fees': PaymentsOutlined,
  '/payroll': PaymentsOutlined,
  '/cashier': CreditCard,
  '/finance': AccountBalanceOutlined,
  '/library': LibraryBooksOutlined,
  '/hostel': HotelOutlined,
  '/transport': DirectionsBusOutlined,
  '/assets': Inventory2Outlined,
  '/health': LocalHospitalOutlined,
  '/security': SecurityOutlined,
  '/staff': GroupsOutlined,
  '/hr': GroupsOutlined,
  '/communications': CampaignOutlined,
  '/notifications': CampaignOutlined,
  '/discipline': GavelOutlined,
  '/graduation': MilitaryTechOutlined,
  '/alumni': SchoolOutlined,
  '/audit': ListAltOutlined,
  '/logs': ListAltOutlined,
  '/admin': SettingsOutlined,
  '/settings': SettingsOutlined,
  '/reports': BarChartOutlined,
};

export function PathIcon({ path, fontSize = 'small' }: { path: string; fontSize?: 'small' | 'medium' | 'inherit' }) {
  const key = path.split('?')[0];
  const Icon = Object.prototype.hasOwnProperty.call(PATH_ICONS, key) ? PATH_ICONS[key] : PATH_ICONS['/dashboard'];
  return <Icon fontSize={fontSize} />;
}
